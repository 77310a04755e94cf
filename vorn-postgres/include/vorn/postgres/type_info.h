#pragma once
// PostgreSQL type descriptions: Oid, PgType (the 92 built-in types, custom types and the three
// declarations), PgTypeKind, the shared records PgCustomType and PgArrayOf, and PgTypeInfo, the
// driver's type information, whose equality decides every type check. Values are immutable and
// shared records are counted atomically, so values may be copied and compared on any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "vorn/core/json_form.h"
#include "vorn/core/text.h"
#include "vorn/core/ustr.h"
#include "vorn/postgres/builtin_types.h"

namespace vorn::postgres {

// A PostgreSQL object identifier.
struct Oid {
  std::uint32_t value = 0;

  constexpr Oid() = default;
  constexpr explicit Oid(std::uint32_t v) : value(v) {}
  friend constexpr bool operator==(Oid, Oid) = default;
  // Oid(23)
  std::string debug() const;
};

class PgTypeInfo;
class PgTypeKind;
struct PgCustomType;
struct PgArrayOf;

class PgType {
 public:
  // The built-in variants in declaration order, then the custom type and the declarations.
  enum class Tag : std::uint8_t {
#define VORN_PG_TAG(variant, ...) variant,
    VORN_PG_BUILTIN_TYPES(VORN_PG_TAG)
#undef VORN_PG_TAG
    Custom,
    DeclareWithName,
    DeclareWithOid,
    DeclareArrayOf,
  };
  static constexpr std::size_t kBuiltinCount = static_cast<std::size_t>(Tag::Custom);

  // A built-in type. REQUIRES: `builtin` is one of the first kBuiltinCount tags.
  PgType(Tag builtin);
  // REQUIRES: `record` is not null.
  static PgType custom(std::shared_ptr<const PgCustomType> record);
  static PgType declare_with_name(UStr name);
  static PgType declare_with_oid(Oid oid);
  // REQUIRES: `record` is not null.
  static PgType declare_array_of(std::shared_ptr<const PgArrayOf> record);

  Tag tag() const { return tag_; }
  bool is_builtin() const { return tag_ < Tag::Custom; }
  bool is_declare_with_oid() const { return tag_ == Tag::DeclareWithOid; }
  // The shared record of a Custom or DeclareArrayOf type; null for every other variant.
  const std::shared_ptr<const PgCustomType>* custom_record() const;
  const std::shared_ptr<const PgArrayOf>* array_of_record() const;

  // The built-in type of that OID; none for every other OID.
  static std::optional<PgType> try_from_oid(Oid oid);
  // Built-in and DeclareWithOid: the OID; Custom: the record's OID; the others: none.
  std::optional<Oid> try_oid() const;
  // The catalog name ("_int4"); "?" for a DeclareWithOid.
  std::string_view name() const;
  // Built-in: the display name ("INT4[]"); the others: name().
  std::string_view display_name() const;
  // Defined for built-in and custom types; a declaration throws InternalBug.
  const PgTypeKind& kind() const;
  std::optional<PgTypeInfo> try_array_element() const;

  // The equality rule of type descriptions; `a` is the left operand (it is not symmetric for
  // names that begin with "U&").
  friend bool operator==(const PgType& a, const PgType& b);

  std::string debug() const;

 private:
  using Payload = std::variant<std::monostate, std::shared_ptr<const PgCustomType>, UStr, Oid,
                               std::shared_ptr<const PgArrayOf>>;
  PgType(Tag tag, Payload payload) : tag_(tag), payload_(std::move(payload)) {}

  Tag tag_;
  Payload payload_;
};

// The type information of the PostgreSQL driver: exactly one PgType.
class PgTypeInfo {
 public:
  PgTypeInfo(PgType ty) : ty_(std::move(ty)) {}
  // A built-in type. REQUIRES: `builtin` is a built-in tag.
  PgTypeInfo(PgType::Tag builtin) : ty_(builtin) {}

  // A declaration by name; a name from a literal is referred to, not copied.
  static PgTypeInfo with_name(UStr name);
  // An array declared by its element's name; its name is the element name followed by "[]".
  static PgTypeInfo array_of(UStr elem_name);
  static std::optional<PgTypeInfo> try_from_oid(Oid oid);

  const PgType& pg_type() const { return ty_; }
  std::optional<Oid> try_oid() const { return ty_.try_oid(); }
  // Defined for built-in and custom types; a declaration throws InternalBug.
  const PgTypeKind& kind() const { return ty_.kind(); }

  // The display name, shown in every message.
  std::string_view name() const { return ty_.display_name(); }
  bool is_null() const { return false; }
  // True for the built-in VOID only.
  bool is_void() const { return ty_.tag() == PgType::Tag::Void; }
  bool type_compatible(const PgTypeInfo& other) const { return *this == other; }
  // The runtime-library feature under which a Rust mapping of this type exists.
  std::optional<std::string_view> type_feature_gate() const;

  friend bool operator==(const PgTypeInfo& a, const PgTypeInfo& b) { return a.ty_ == b.ty_; }

  // PgTypeInfo(Int4)
  std::string debug() const;

 private:
  PgType ty_;
};

using PgCompositeFields = std::vector<std::pair<std::string, PgTypeInfo>>;
using PgEnumLabels = std::vector<std::string>;

// The kind of a built-in or custom type.
class PgTypeKind {
 public:
  enum class Tag : std::uint8_t { Simple, Pseudo, Domain, Composite, Array, Enum, Range };

  static PgTypeKind simple() { return PgTypeKind(Tag::Simple, std::monostate{}); }
  static PgTypeKind pseudo() { return PgTypeKind(Tag::Pseudo, std::monostate{}); }
  static PgTypeKind domain(PgTypeInfo base) { return PgTypeKind(Tag::Domain, std::move(base)); }
  // REQUIRES: `fields` is not null.
  static PgTypeKind composite(std::shared_ptr<const PgCompositeFields> fields);
  static PgTypeKind array(PgTypeInfo element) { return PgTypeKind(Tag::Array, std::move(element)); }
  // REQUIRES: `labels` is not null.
  static PgTypeKind enumeration(std::shared_ptr<const PgEnumLabels> labels);
  static PgTypeKind range(PgTypeInfo subtype) { return PgTypeKind(Tag::Range, std::move(subtype)); }

  Tag tag() const { return tag_; }
  // The payload of Domain (base type), Array (element) or Range (subtype); null otherwise.
  const PgTypeInfo* type_payload() const { return std::get_if<PgTypeInfo>(&payload_); }
  const PgTypeInfo* domain_base() const { return tag_ == Tag::Domain ? type_payload() : nullptr; }
  const PgTypeInfo* array_element() const { return tag_ == Tag::Array ? type_payload() : nullptr; }
  const PgTypeInfo* range_subtype() const { return tag_ == Tag::Range ? type_payload() : nullptr; }
  // The shared list of a Composite or Enum; null otherwise.
  const std::shared_ptr<const PgCompositeFields>* composite_fields() const;
  const std::shared_ptr<const PgEnumLabels>* enum_labels() const;

  std::string debug() const;

 private:
  using Payload = std::variant<std::monostate, PgTypeInfo, std::shared_ptr<const PgCompositeFields>,
                               std::shared_ptr<const PgEnumLabels>>;
  PgTypeKind(Tag tag, Payload payload) : tag_(tag), payload_(std::move(payload)) {}

  Tag tag_;
  Payload payload_;
};

// A resolved type that is not built in.
struct PgCustomType {
  Oid oid;
  UStr name;
  PgTypeKind kind;

  std::string debug() const;
};

// An array type declared by its element's name.
struct PgArrayOf {
  UStr elem_name;
  std::string name;

  std::string debug() const;
};

// Compares two type names as PostgreSQL identifiers: ASCII case folds outside double quotes,
// a doubled quote is one quote character; a first name that begins with "U&" compares byte for
// byte. Allocates nothing.
bool name_eq(std::string_view x, std::string_view y);

}  // namespace vorn::postgres

namespace vorn {

// JSON forms inside cached query data. A built-in type is its variant name ("Int4"); the other
// variants and kinds are objects with one member named after the variant; a custom type is
// {"name":..,"kind":..} (its OID is not written and reads back as 0); an array declaration is
// {"elem_name":..,"name":..}; an OID is a number. Readers take a record as an object or as an
// array of its member values and word their errors as a typed JSON reader does.
template <>
struct JsonForm<postgres::Oid> {
  static json::OrderedValue to_json(const postgres::Oid& oid);
  static json::JsonResult<postgres::Oid> from_json(const json::Value& v);
};
template <>
struct JsonForm<postgres::PgType> {
  static json::OrderedValue to_json(const postgres::PgType& ty);
  static json::JsonResult<postgres::PgType> from_json(const json::Value& v);
};
// Exactly the form of the PgType it wraps.
template <>
struct JsonForm<postgres::PgTypeInfo> {
  static json::OrderedValue to_json(const postgres::PgTypeInfo& ty);
  static json::JsonResult<postgres::PgTypeInfo> from_json(const json::Value& v);
};
template <>
struct JsonForm<postgres::PgTypeKind> {
  static json::OrderedValue to_json(const postgres::PgTypeKind& kind);
  static json::JsonResult<postgres::PgTypeKind> from_json(const json::Value& v);
};
template <>
struct JsonForm<postgres::PgCustomType> {
  static json::OrderedValue to_json(const postgres::PgCustomType& record);
  static json::JsonResult<postgres::PgCustomType> from_json(const json::Value& v);
};
template <>
struct JsonForm<postgres::PgArrayOf> {
  static json::OrderedValue to_json(const postgres::PgArrayOf& record);
  static json::JsonResult<postgres::PgArrayOf> from_json(const json::Value& v);
};

}  // namespace vorn

template <>
struct std::hash<vorn::postgres::Oid> {
  std::size_t operator()(vorn::postgres::Oid oid) const { return std::hash<std::uint32_t>{}(oid.value); }
};

// Display of a type description: its display name, padded by the format spec.
template <>
struct fmt::formatter<vorn::postgres::PgTypeInfo> : vorn::PaddedTextFormatter {
  template <class Ctx>
  auto format(const vorn::postgres::PgTypeInfo& t, Ctx& ctx) const {
    return format_text(t.name(), ctx);
  }
};
