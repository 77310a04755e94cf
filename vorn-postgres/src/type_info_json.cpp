// JSON forms of PostgreSQL type descriptions and columns.

#include <array>

#include "vorn/core/database.h"
#include "vorn/core/describe_json.h"
#include "vorn/core/json_reader.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/type_info.h"

namespace vorn {

namespace {

using postgres::Oid;
using postgres::PgArrayOf;
using postgres::PgColumn;
using postgres::PgCustomType;
using postgres::PgType;
using postgres::PgTypeInfo;
using postgres::PgTypeKind;
using json::JsonError;
using json::JsonResult;
using json::OrderedValue;
using json::Value;
using Tag = PgType::Tag;

// Entries are looked up by position: the writer indexes with the numeric value of the tag, and the
// reader casts a found index back to Tag. The four trailing names must therefore stay in the order
// of the enum's non-built-in tags. With 92 built-ins, "Bool" has index 0 and "Custom" has index
// 92.
constexpr std::array<std::string_view, PgType::kBuiltinCount + 4> kTypeVariants = {{
#define VORN_PG_VARIANT_NAME(variant, ...) #variant,
    VORN_PG_BUILTIN_TYPES(VORN_PG_VARIANT_NAME)
#undef VORN_PG_VARIANT_NAME
    "Custom", "DeclareWithName", "DeclareWithOid", "DeclareArrayOf",
}};

// The order must match PgTypeKind::Tag, because kind() casts an index in this table to a tag and
// to_json indexes it with one.
constexpr std::string_view kKindVariants[] = {"Simple", "Pseudo", "Domain", "Composite", "Array", "Enum", "Range"};
// read_struct passes the callback a position in this list, so reordering the names means changing
// the index tests in custom(). The OID is not among the fields and is neither written nor read.
constexpr std::string_view kCustomFields[] = {"name", "kind"};
constexpr std::string_view kArrayOfFields[] = {"elem_name", "name"};
constexpr std::string_view kColumnFields[] = {"ordinal", "name", "type_info"};

// Type descriptions nest (a domain over an array of a composite ...); a hand-edited file could
// nest them deep enough to exhaust the stack, so the readers stop at this depth.
constexpr int kMaxTypeDepth = 64;

// Wraps a payload in an object with the variant name as its single key, for example
// {"DeclareWithOid":25}. Variants without a payload don't come through here; they are written as
// plain strings.
OrderedValue tagged(std::string_view variant, OrderedValue payload) {
  OrderedValue out = OrderedValue::object();
  out[std::string(variant)] = std::move(payload);
  return out;
}

OrderedValue write_custom(const PgCustomType& record) {
  OrderedValue out = OrderedValue::object();
  out["name"] = record.name;
  // This closes the recursion of the writer: a kind may hold further types, and those may be
  // custom types again.
  out["kind"] = JsonForm<PgTypeKind>::to_json(record.kind);
  return out;
}

OrderedValue write_array_of(const PgArrayOf& record) {
  OrderedValue out = OrderedValue::object();
  out["elem_name"] = record.elem_name;
  out["name"] = record.name;
  return out;
}

// The readers of the nested forms, sharing one depth count.
class Reader {
 public:
  // Counts one level per type being read, the innermost included. With the limit at 64, 63 domains
  // around "Int4" make 64 nested calls and pass, while one more domain makes the 65th call fail.
  // Nested readers must come back through here, not through type_at_depth, or their levels go
  // uncounted.
  JsonResult<PgType> type(const Value& v) {
    if (++depth_ > kMaxTypeDepth)
      return unexpected(JsonError(fmt::format("type description nested deeper than {} levels", kMaxTypeDepth)));
    auto read = type_at_depth(v);
    // The result is held in a local so that the count drops again whether or not the read
    // succeeded. Without this step the fields of a wide composite would add up as if they were
    // nested in each other.
    --depth_;
    return read;
  }

  // Reads a kind in three groups: those without a payload, those with a list, and those that wrap
  // one inner type. The depth count does not rise here, but at the types found inside.
  JsonResult<PgTypeKind> kind(const Value& v) {
    auto access = json::read_enum(v, kKindVariants);
    if (!access) return unexpected(std::move(access).error());
    auto tag = static_cast<PgTypeKind::Tag>(access->variant);
    // These two accept "Simple" or {"Simple":null}; a real payload, as in {"Simple":[]}, is an
    // error.
    if (tag == PgTypeKind::Tag::Simple || tag == PgTypeKind::Tag::Pseudo) {
      auto unit = json::unit_payload(*access);
      if (!unit) return unexpected(std::move(unit).error());
      return tag == PgTypeKind::Tag::Simple ? PgTypeKind::simple() : PgTypeKind::pseudo();
    }
    // The remaining kinds need a payload, so a bare "Domain" is refused here before any
    // kind-specific reading.
    const Value& payload = *VORN_TRY(json::newtype_payload(*access));
    switch (tag) {
      case PgTypeKind::Tag::Composite: return composite(payload);
      case PgTypeKind::Tag::Enum: {
        auto labels = json::read_seq(payload, json::read_string);
        if (!labels) return unexpected(std::move(labels).error());
        return PgTypeKind::enumeration(std::make_shared<const postgres::PgEnumLabels>(std::move(labels).value()));
      }
      default: break;
    }
    // Domain, Array and Range share the same payload, a single type, so it is read once and the
    // tag then picks the constructor. After the two tests below, Range is the one kind left.
    PgTypeInfo inner = VORN_TRY(type(payload));
    if (tag == PgTypeKind::Tag::Domain) return PgTypeKind::domain(std::move(inner));
    if (tag == PgTypeKind::Tag::Array) return PgTypeKind::array(std::move(inner));
    return PgTypeKind::range(std::move(inner));
  }

  // Reads the record from an object, or from an array in field order such as ["t",{"Enum":[]}].
  // The optionals record which fields turned up.
  JsonResult<PgCustomType> custom(const Value& v) {
    std::optional<UStr> name;
    std::optional<PgTypeKind> kind_read;
    // The index refers to kCustomFields, so 0 is the name and 1 the kind. Keys outside that list,
    // such as "oid", are passed over without an error.
    auto seen = json::read_struct(v, "struct PgCustomType", kCustomFields, [&](std::size_t i, const Value& field) -> JsonResult<void> {
      if (i == 0) {
        name = VORN_TRY(json::read_ustr(field));
      } else {
        kind_read = VORN_TRY(kind(field));
      }
      return {};
    });
    if (!seen) return unexpected(std::move(seen).error());
    // The name is tested first, so an object lacking both fields reports `name`.
    if (!name) return unexpected(json::missing_field("name"));
    if (!kind_read) return unexpected(json::missing_field("kind"));
    // The JSON carries no OID, so the record gets the default one, zero. Since custom types
    // compare by OID, those read from JSON can't be told apart with ==.
    return PgCustomType{Oid(), std::move(*name), std::move(*kind_read)};
  }

 private:
  JsonResult<PgType> type_at_depth(const Value& v) {
    auto access = json::read_enum(v, kTypeVariants);
    if (!access) return unexpected(std::move(access).error());
    // The built-ins fill the front of kTypeVariants in tag order, which makes the index itself the
    // tag value.
    if (access->variant < PgType::kBuiltinCount) {
      auto unit = json::unit_payload(*access);
      if (!unit) return unexpected(std::move(unit).error());
      return PgType(static_cast<Tag>(access->variant));
    }
    const Value& payload = *VORN_TRY(json::newtype_payload(*access));
    switch (static_cast<Tag>(access->variant)) {
      case Tag::Custom: {
        PgCustomType record = VORN_TRY(custom(payload));
        return PgType::custom(std::make_shared<const PgCustomType>(std::move(record)));
      }
      case Tag::DeclareWithName: return PgType::declare_with_name(VORN_TRY(json::read_ustr(payload)));
      // read_u32 bounds the number: 4294967295 is accepted, while -1 and 4294967296 are errors.
      case Tag::DeclareWithOid: return PgType::declare_with_oid(Oid(VORN_TRY(json::read_u32(payload))));
      // DeclareArrayOf is the one tag left. Its record holds two names and no nested type, so
      // reading it outside this Reader loses no depth.
      default: {
        auto record = JsonForm<PgArrayOf>::from_json(payload);
        if (!record) return unexpected(std::move(record).error());
        return PgType::declare_array_of(std::make_shared<const PgArrayOf>(std::move(record).value()));
      }
    }
  }

  // [["field", type], ...]: each field exactly a pair.
  JsonResult<PgTypeKind> composite(const Value& v) {
    constexpr std::string_view kPair = "a tuple of size 2";
    // The order of the checks decides which error is reported. Too few elements must be caught
    // before field[0] and field[1] are touched; too many are reported after both have been read,
    // so a bad name or type in an overlong entry is reported first.
    auto fields = json::read_seq(v, [&](const Value& field) -> JsonResult<std::pair<std::string, PgTypeInfo>> {
      if (!field.is_array()) return unexpected(json::invalid_type(field, kPair));
      if (field.size() < 2) return unexpected(json::invalid_length(field.size(), kPair));
      std::string name = VORN_TRY(json::read_string(field[0]));
      // Goes through type() so that nesting by way of composite fields counts towards the limit
      // too.
      PgTypeInfo ty = VORN_TRY(type(field[1]));
      if (field.size() > 2) return unexpected(json::invalid_length(field.size(), "fewer elements in array"));
      return std::pair<std::string, PgTypeInfo>(std::move(name), std::move(ty));
    });
    if (!fields) return unexpected(std::move(fields).error());
    return PgTypeKind::composite(std::make_shared<const postgres::PgCompositeFields>(std::move(fields).value()));
  }

  int depth_ = 0;
};

}  // namespace

OrderedValue JsonForm<Oid>::to_json(const Oid& oid) { return oid.value; }

JsonResult<Oid> JsonForm<Oid>::from_json(const Value& v) { return Oid(VORN_TRY(json::read_u32(v))); }

OrderedValue JsonForm<PgType>::to_json(const PgType& ty) {
  // A built-in is a bare string such as "Int4", without an enclosing object.
  if (ty.is_builtin()) return std::string(kTypeVariants[static_cast<std::size_t>(ty.tag())]);
  std::string_view variant = kTypeVariants[static_cast<std::size_t>(ty.tag())];
  switch (ty.tag()) {
    case Tag::Custom: return tagged(variant, write_custom(**ty.custom_record()));
    case Tag::DeclareWithName: return tagged(variant, std::string(ty.name()));
    // A declaration by OID always holds its OID, so the optional can be dereferenced without a
    // test.
    case Tag::DeclareWithOid: return tagged(variant, ty.try_oid()->value);
    default: return tagged(variant, write_array_of(**ty.array_of_record()));
  }
}

// A new Reader per call starts the depth at zero, so separate reads don't affect one another.
JsonResult<PgType> JsonForm<PgType>::from_json(const Value& v) { return Reader().type(v); }

OrderedValue JsonForm<PgTypeInfo>::to_json(const PgTypeInfo& ty) { return JsonForm<PgType>::to_json(ty.pg_type()); }

JsonResult<PgTypeInfo> JsonForm<PgTypeInfo>::from_json(const Value& v) { return PgTypeInfo(VORN_TRY(Reader().type(v))); }

OrderedValue JsonForm<PgTypeKind>::to_json(const PgTypeKind& kind) {
  std::string_view variant = kKindVariants[static_cast<std::size_t>(kind.tag())];
  switch (kind.tag()) {
    case PgTypeKind::Tag::Simple:
    case PgTypeKind::Tag::Pseudo: return std::string(variant);
    case PgTypeKind::Tag::Composite: {
      OrderedValue fields = OrderedValue::array();
      // Fields become pairs in an array, [["code","Int4"],["label","Text"]], not keys of an
      // object, so their order is kept and repeated names would not overwrite each other.
      // composite() expects exactly this shape.
      for (const auto& [name, ty] : **kind.composite_fields())
        fields.push_back(OrderedValue::array({OrderedValue(name), JsonForm<PgTypeInfo>::to_json(ty)}));
      return tagged(variant, std::move(fields));
    }
    case PgTypeKind::Tag::Enum: {
      OrderedValue labels = OrderedValue::array();
      for (const std::string& label : **kind.enum_labels()) labels.push_back(label);
      return tagged(variant, std::move(labels));
    }
    // Domain, Array and Range remain here, and each has an inner type, so type_payload() can be
    // dereferenced.
    default: return tagged(variant, JsonForm<PgTypeInfo>::to_json(*kind.type_payload()));
  }
}

JsonResult<PgTypeKind> JsonForm<PgTypeKind>::from_json(const Value& v) { return Reader().kind(v); }

OrderedValue JsonForm<PgCustomType>::to_json(const PgCustomType& record) { return write_custom(record); }

JsonResult<PgCustomType> JsonForm<PgCustomType>::from_json(const Value& v) { return Reader().custom(v); }

OrderedValue JsonForm<PgArrayOf>::to_json(const PgArrayOf& record) { return write_array_of(record); }

// Both names are taken as given: {"elem_name":"x","name":"odd"} is accepted, and the name is not
// rebuilt as "x[]".
JsonResult<PgArrayOf> JsonForm<PgArrayOf>::from_json(const Value& v) {
  std::optional<UStr> elem_name;
  std::optional<std::string> name;
  auto seen = json::read_struct(v, "struct PgArrayOf", kArrayOfFields, [&](std::size_t i, const Value& field) -> JsonResult<void> {
    if (i == 0)
      elem_name = VORN_TRY(json::read_ustr(field));
    else
      name = VORN_TRY(json::read_string(field));
    return {};
  });
  if (!seen) return unexpected(std::move(seen).error());
  if (!elem_name) return unexpected(json::missing_field("elem_name"));
  if (!name) return unexpected(json::missing_field("name"));
  return PgArrayOf{std::move(*elem_name), std::move(*name)};
}

// Writes three members. The table OID and attribute number a column may hold are left out, so they
// are lost in a round trip.
OrderedValue JsonForm<PgColumn>::to_json(const PgColumn& c) {
  OrderedValue out = OrderedValue::object();
  out["ordinal"] = c.ordinal();
  out["name"] = c.name_ustr();
  out["type_info"] = JsonForm<PgTypeInfo>::to_json(c.type_info());
  return out;
}

JsonResult<PgColumn> JsonForm<PgColumn>::from_json(const Value& v) {
  std::optional<std::size_t> ordinal;
  std::optional<UStr> name;
  std::optional<PgTypeInfo> type_info;
  auto seen = json::read_struct(v, "struct PgColumn", kColumnFields, [&](std::size_t i, const Value& field) -> JsonResult<void> {
    if (i == 0)
      ordinal = VORN_TRY(json::read_usize(field));
    else if (i == 1)
      name = VORN_TRY(json::read_ustr(field));
    else
      type_info = VORN_TRY(JsonForm<PgTypeInfo>::from_json(field));
    return {};
  });
  if (!seen) return unexpected(std::move(seen).error());
  if (!ordinal) return unexpected(json::missing_field("ordinal"));
  if (!name) return unexpected(json::missing_field("name"));
  if (!type_info) return unexpected(json::missing_field("type_info"));
  // This constructor takes neither a table OID nor an attribute number, so both stay unset on a
  // column read from JSON.
  return PgColumn(*ordinal, std::move(*name), std::move(*type_info));
}

// The JSON form of Postgres's Describe, instantiated once here for every user of describe.h.
template json::OrderedValue Describe<Postgres>::to_json() const;
template json::JsonResult<Describe<Postgres>> Describe<Postgres>::from_json(const json::Value& v);

}  // namespace vorn
