// libFuzzer entry: a JSON text, parsed as the core parses every JSON, whose every node (up to a
// bound) is read by each type-description and column reader of both databases. What a reader
// accepts must write a form that reads back and writes the same text again; the PostgreSQL types
// read are compared with each other both ways, as the type checks do.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/core/database.h"
#include "vorn/core/describe.h"
#include "vorn/core/json_parse.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/type_info.h"
#include "vorn/sqlite/column.h"
#include "vorn/sqlite/type_info.h"

namespace {

using namespace vorn;
using vorn::fuzz::check;
using vorn::fuzz::use;

constexpr std::size_t kMaxNodes = 4096;
constexpr std::size_t kMaxCompared = 16;

// Reads `v` as T; on success checks that the written form is a fixed point of reading.
template <class T, class Read, class Write>
std::optional<T> read_checked(const json::Value& v, Read read, Write write) {
  auto first = read(v);
  if (!first) {
    use(first.error().display());
    return std::nullopt;
  }
  std::string written = write(*first).dump();
  auto parsed = json::parse(written);
  check(parsed.has_value(), "a written form parses");
  auto second = read(*parsed);
  check(second.has_value(), "a written form reads back");
  check(write(*second).dump() == written, "a written form reads back to the same form");
  return std::move(first).value();
}

template <class T>
std::optional<T> read_form(const json::Value& v) {
  return read_checked<T>(v, [](const json::Value& x) { return JsonForm<T>::from_json(x); },
                         [](const T& t) { return JsonForm<T>::to_json(t); });
}

template <class DB>
void read_describe(const json::Value& v) {
  read_checked<Describe<DB>>(v, [](const json::Value& x) { return Describe<DB>::from_json(x); },
                             [](const Describe<DB>& d) { return d.to_json(); });
}

void inspect(const postgres::PgTypeInfo& t) {
  use(t.debug());
  use(t.name());
  use(t.type_feature_gate());
  use(t.try_oid());
  const postgres::PgType& ty = t.pg_type();
  if (ty.is_builtin() || ty.tag() == postgres::PgType::Tag::Custom) {
    use(t.kind().debug());
    use(ty.try_array_element());
  }
  check(t == t, "a type equals itself");
}

void read_node(const json::Value& v, std::vector<postgres::PgTypeInfo>& types) {
  if (auto t = read_form<postgres::PgTypeInfo>(v)) {
    inspect(*t);
    if (types.size() < kMaxCompared) types.push_back(std::move(*t));
  }
  read_form<postgres::PgType>(v);
  read_form<postgres::PgTypeKind>(v);
  read_form<postgres::PgCustomType>(v);
  read_form<postgres::PgArrayOf>(v);
  read_form<postgres::Oid>(v);
  if (auto c = read_form<postgres::PgColumn>(v)) inspect(c->type_info());
  if (auto t = read_form<sqlite::SqliteTypeInfo>(v)) use(t->name());
  read_form<sqlite::DataType>(v);
  if (auto c = read_form<sqlite::SqliteColumn>(v)) use(c->name());
  read_describe<Postgres>(v);
  read_describe<Sqlite>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto root = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!root) {
    use(root.error().display());
    return 0;
  }
  std::vector<postgres::PgTypeInfo> types;
  // Breadth first, without recursion: the tree may be as deep as the parser allows.
  std::vector<const json::Value*> queue{&*root};
  for (std::size_t next = 0; next < queue.size() && next < kMaxNodes; ++next) {
    const json::Value& v = *queue[next];
    read_node(v, types);
    if (v.is_structured())
      for (const json::Value& child : v) queue.push_back(&child);
  }
  for (const auto& a : types)
    for (const auto& b : types) use(a == b);
  return 0;
}
