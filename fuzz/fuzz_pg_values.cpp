// libFuzzer entry: the PostgreSQL value decoders and the type-name comparisons. Input layout:
// byte 0 picks the decoder (its low seven bits, modulo the count) and makes the value SQL NULL
// (its top bit); byte 1 picks the column's type (its low seven bits, modulo the built-in count)
// and the format (its top bit: binary); the rest is the value. The "names" decoder splits the
// rest at its first NUL into two type names and compares them every way the type checks do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/type_info.h"
#include "vorn/postgres/types.h"
#include "vorn/postgres/value.h"

namespace {

using namespace vorn;
using namespace vorn::postgres;
using vorn::fuzz::check;
using vorn::fuzz::use;

template <class T>
void decode(const PgValueRef& value) {
  auto r = Decode<T, Postgres>::decode(value);
  if (r)
    use(*r);
  else
    use(r.error().display());
}

void integer(const PgValueRef& value) {
  auto r = int_decode(value);
  if (!r) use(r.error().display());
}

void document(const PgValueRef& value) {
  auto r = json_document(value);
  if (!r) return use(r.error().display());
  use(r->dump());
}

void compare_names(std::string_view rest, const PgTypeInfo& builtin) {
  std::size_t nul = rest.find('\0');
  std::string_view x = rest.substr(0, nul);
  std::string_view y = nul == rest.npos ? std::string_view() : rest.substr(nul + 1);
  check(name_eq(x, x), "a name equals itself");
  use(name_eq(x, y));
  use(name_eq(y, x));
  const PgTypeInfo declared[] = {
      PgTypeInfo::with_name(UStr(std::string(x))), PgTypeInfo::array_of(UStr(std::string(x))),
      PgTypeInfo::with_name(UStr(std::string(y))), PgTypeInfo::array_of(UStr(std::string(y))), builtin,
  };
  for (const PgTypeInfo& a : declared) {
    use(a.name());
    use(PgTextType::compatible(a));
    for (const PgTypeInfo& b : declared) use(a == b);
  }
}

struct Decoder {
  const char* name;
  void (*run)(const PgValueRef& value);
};

const Decoder kDecoders[] = {
    {"bool", decode<bool>},
    {"i8", decode<std::int8_t>},
    {"string", decode<std::string>},
    {"oid", decode<Oid>},
    {"integer", integer},
    {"json_document", document},
    {"json", decode<Json<json::Value>>},
    {"json_vec", decode<Json<std::vector<json::Value>>>},
    {"json_type_info", decode<Json<PgTypeInfo>>},
    {"json_columns", decode<Json<std::vector<PgColumn>>>},
    {"names", nullptr},
    {"i16", decode<std::int16_t>},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Decoder& decoder = kDecoders[(data[0] & 0x7F) % std::size(kDecoders)];
  auto tag = static_cast<PgType::Tag>((data[1] & 0x7F) % PgType::kBuiltinCount);
  PgValueFormat format = (data[1] & 0x80) ? PgValueFormat::Binary : PgValueFormat::Text;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if (decoder.run == nullptr) {
    compare_names(rest, PgTypeInfo(tag));
    return 0;
  }
  std::optional<ByteSpan> value;
  if ((data[0] & 0x80) == 0) value = ByteSpan(data + 2, size - 2);
  decoder.run(PgValueRef(value, PgTypeInfo(tag), format));
  return 0;
}
