#include "vorn/core/url.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vorn {
namespace {

std::string opt(const std::optional<std::string>& s) { return s ? *s : "-"; }

// "scheme //user:pass@host:port path ?query #fragment", "-" for an absent part and '' for an
// empty path; or the error.
std::string parts(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return "error: " + url.error().display();
  std::string path = url->path.empty() ? "''" : url->path;
  if (!url->has_authority) return fmt::format("{} {} ?{} #{}", url->scheme, path, opt(url->query), opt(url->fragment));
  return fmt::format("{} //{}:{}@{}:{} {} ?{} #{}", url->scheme, url->username, opt(url->password), url->host,
                     url->port ? std::to_string(*url->port) : "-", path, opt(url->query), opt(url->fragment));
}

// What the URL standard makes of the forms a database URL takes (schemes it gives no special
// meaning); user info and paths stay as written, so decoding them gives the standard's values.
TEST(Url, ParsesDatabaseUrlsAsTheUrlStandardDoes) {
  struct Case {
    const char* text;
    const char* parts;
  } cases[] = {
      // Ports.
      {"postgres://h:5432/db", "postgres //:-@h:5432 /db ?- #-"},
      {"postgres://h:5432:5433/db", "error: invalid port number"},
      {"postgres://h:/db", "postgres //:-@h:- /db ?- #-"},
      {"postgres://h:0/db", "postgres //:-@h:0 /db ?- #-"},
      {"postgres://h:00005432/db", "postgres //:-@h:5432 /db ?- #-"},
      {"postgres://h:65535/db", "postgres //:-@h:65535 /db ?- #-"},
      {"postgres://h:65536/db", "error: invalid port number"},
      {"postgres://h:99999999999999999999/db", "error: invalid port number"},
      {"postgres://h:54a/db", "error: invalid port number"},
      {"postgres://h:-1/db", "error: invalid port number"},
      {"postgres://h: 1/db", "error: invalid port number"},
      // IPv6 literals, in canonical form.
      {"postgres://[::1]:5432/db", "postgres //:-@[::1]:5432 /db ?- #-"},
      {"postgres://[0:0:0:0:0:0:0:1]/db", "postgres //:-@[::1]:- /db ?- #-"},
      {"postgres://[2001:DB8::0:1]", "postgres //:-@[2001:db8::1]:- '' ?- #-"},
      {"postgres://[::ffff:1.2.3.4]/", "postgres //:-@[::ffff:102:304]:- / ?- #-"},
      {"postgres://[1:0:0:2:0:0:0:3]/", "postgres //:-@[1:0:0:2::3]:- / ?- #-"},
      {"postgres://[1:0:2:3:4:5:6:7]/", "postgres //:-@[1:0:2:3:4:5:6:7]:- / ?- #-"},
      {"postgres://[::]:1/", "postgres //:-@[::]:1 / ?- #-"},
      {"postgres://[::1/db", "error: invalid IPv6 address"},
      {"postgres://[::g]/db", "error: invalid IPv6 address"},
      {"postgres://[::1]x/db", "error: invalid IPv6 address"},
      {"postgres://[1:2:3:4:5:6:7:8:9]/", "error: invalid IPv6 address"},
      {"postgres://[fe80::1%25eth0]/db", "error: invalid IPv6 address"},
      {"postgres://[::1.2.3.04]/", "error: invalid IPv6 address"},
      // User info: the last '@' ends it, the first ':' splits it.
      {"postgres://user:p%40ss@h/db", "postgres //user:p%40ss@h:- /db ?- #-"},
      {"postgres://us%3Aer:pa:ss@h/db", "postgres //us%3Aer:pa:ss@h:- /db ?- #-"},
      {"postgres://u:p@ss@h/db", "postgres //u:p@ss@h:- /db ?- #-"},
      {"postgres://u:@h/db", "postgres //u:-@h:- /db ?- #-"},
      {"postgres://:pw@h/db", "postgres //:pw@h:- /db ?- #-"},
      {"postgres://u:hunter2@h:99999/db", "error: invalid port number"},
      {"postgres://u:p/w@h/db", "error: invalid port number"},  // a bare '/' ends the authority
      // Empty hosts.
      {"postgres:///db", "postgres //:-@:- /db ?- #-"},
      {"postgres://", "postgres //:-@:- '' ?- #-"},
      {"postgres://u@/db", "error: empty host"},
      {"postgres://:5432/db", "error: empty host"},
      {"postgres://:/db", "error: empty host"},
      // Hosts are kept as written, percent-encoding and case too, except that controls and bytes
      // above '~' are percent-encoded.
      {"POSTGRES://Db.Example/db", "postgres //:-@Db.Example:- /db ?- #-"},
      {"postgres://h%20x/", "postgres //:-@h%20x:- / ?- #-"},
      {"postgres://h x/", "error: invalid domain character"},
      {"postgres://h|x/", "error: invalid domain character"},
      {"postgres://a[b]/", "error: invalid domain character"},
      {"postgres://h^/", "error: invalid domain character"},
      {"postgres://a\x01" "b\x1f:5432/", "postgres //:-@a%01b%1F:5432 / ?- #-"},
      {"x://h\x01:", "x //:-@h%01:- '' ?- #-"},  // written back, the control would end the text
      {"postgres://h\x7f\xc3\xa9~/", "postgres //:-@h%7F%C3%A9~:- / ?- #-"},
      {"postgres://h%01/", "postgres //:-@h%01:- / ?- #-"},
      {"postgres://u\x01:p\x01@h/d\x01?q\x01#f\x01g", "postgres //u\x01:p\x01@h:- /d\x01 ?q\x01 #f\x01g"},
      // Paths, queries, fragments.
      {"postgres://h", "postgres //:-@h:- '' ?- #-"},
      {"postgres://h/", "postgres //:-@h:- / ?- #-"},
      {"postgres://h/db?sslmode=require&x=%20#f?g", "postgres //:-@h:- /db ?sslmode=require&x=%20 #f?g"},
      {"postgres://h/a/./b/../c", "postgres //:-@h:- /a/c ?- #-"},
      {"postgres://h/a/%2e%2E/b", "postgres //:-@h:- /b ?- #-"},
      {"postgres://h/a/..", "postgres //:-@h:- / ?- #-"},
      {"postgres://h/../..", "postgres //:-@h:- / ?- #-"},
      {"postgres://h/a/.", "postgres //:-@h:- /a/ ?- #-"},
      {"postgres://h/a//b", "postgres //:-@h:- /a//b ?- #-"},
      // Spaces and controls around the URL, tabs and newlines inside it.
      {" \x01postgres://h/db\n ", "postgres //:-@h:- /db ?- #-"},
      {"post\tgres://h/d\nb", "postgres //:-@h:- /db ?- #-"},
      // SQLite forms.
      {"sqlite://", "sqlite //:-@:- '' ?- #-"},
      {"sqlite::memory:", "sqlite :memory: ?- #-"},
      {"sqlite:///abs/path?mode=ro", "sqlite //:-@:- /abs/path ?mode=ro #-"},
      {"sqlite:relative.db", "sqlite relative.db ?- #-"},
      {"sqlite:data/../x.db?mode=rwc", "sqlite data/../x.db ?mode=rwc #-"},
      {"sqlite:/abs/./x.db", "sqlite /abs/x.db ?- #-"},
      {"sqlite://rel.db", "sqlite //:-@rel.db:- '' ?- #-"},
      // Schemes.
      {"postgres", "error: relative URL without a base"},
      {"1postgres://h", "error: relative URL without a base"},
      {"://h", "error: relative URL without a base"},
      {"", "error: relative URL without a base"},
      {"my-sql+x.1:rest", "my-sql+x.1 rest ?- #-"},
      {"postgres:", "postgres '' ?- #-"},
  };
  for (const Case& c : cases) EXPECT_EQ(parts(c.text), c.parts) << c.text;
}

}  // namespace
}  // namespace vorn
