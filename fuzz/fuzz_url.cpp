// libFuzzer entry: a database URL (DATABASE_URL, from the environment or `.env`). A URL that
// parses, written back from its parts, parses to the same parts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/core/url.h"

namespace {

std::string serialize(const vorn::Url& u) {
  std::string out = u.scheme + ":";
  if (u.has_authority) {
    out += "//";
    if (!u.username.empty() || u.password) {
      out += u.username;
      if (u.password) out += ":" + *u.password;
      out += "@";
    }
    out += u.host;
    if (u.port) out += ":" + std::to_string(*u.port);
  } else if (u.path.starts_with("//")) {
    // As the URL standard serializes a path that would otherwise read as an authority.
    out += "/.";
  }
  out += u.path;
  if (u.query) out += "?" + *u.query;
  if (u.fragment) out += "#" + *u.fragment;
  return out;
}

bool same(const vorn::Url& a, const vorn::Url& b) {
  return a.scheme == b.scheme && a.has_authority == b.has_authority && a.username == b.username &&
         a.password == b.password && a.host == b.host && a.port == b.port && a.path == b.path && a.query == b.query &&
         a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto url = vorn::Url::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!url) {
    vorn::fuzz::use(url.error().display());
    return 0;
  }
  std::string text = serialize(*url);
  auto again = vorn::Url::parse(text);
  vorn::fuzz::check(again.has_value() && same(*url, *again), "a URL written from its parts parses to them");
  return 0;
}
