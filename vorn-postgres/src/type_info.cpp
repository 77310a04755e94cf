/*
 * Describes PostgreSQL types and decides when two descriptions mean the same type. A built-in is
 * only a tag that indexes a constant table, a custom type shares an immutable record, and a
 * declaration carries just a name, an OID or an element name. Accessors therefore look at the tag
 * first and read the payload after. Equality takes array levels off both sides together and falls
 * back on name_eq, which handles quoting and letter case; the feature lookup rests on that same
 * equality. Asking a declaration for its kind ends in bug().
 */
#include "vorn/postgres/type_info.h"

#include <array>

#include "vorn/core/bug.h"
#include "vorn/core/utf8_decode.h"

namespace vorn::postgres {

namespace {

using Tag = PgType::Tag;

// The constant facts about one built-in. A row has no tag of its own: its position in kBuiltins is
// the tag's number.
struct BuiltinRow {
  std::uint32_t oid;
  std::string_view name;
  std::string_view display_name;
  PgTypeKind::Tag kind;
  // The element of an array or range; the row's own tag otherwise.
  Tag element;
};

constexpr PgTypeKind::Tag kSimple = PgTypeKind::Tag::Simple;
constexpr PgTypeKind::Tag kPseudo = PgTypeKind::Tag::Pseudo;
constexpr PgTypeKind::Tag kArray = PgTypeKind::Tag::Array;
constexpr PgTypeKind::Tag kRange = PgTypeKind::Tag::Range;

// Expanded from the same list as the variant names in PgType::debug, so position and tag stay in
// step. The macro pastes k in front of the kind, which is why the four constants above must keep
// their names.
constexpr std::array<BuiltinRow, PgType::kBuiltinCount> kBuiltins = {{
#define VORN_PG_ROW(variant, oid, name, display, kind, element) \
  {oid, name, display, k##kind, Tag::element},
    VORN_PG_BUILTIN_TYPES(VORN_PG_ROW)
#undef VORN_PG_ROW
}};

// REQUIRES: a built-in tag. The index is not checked, so callers test is_builtin() first.
const BuiltinRow& row(Tag tag) { return kBuiltins[static_cast<std::size_t>(tag)]; }

// Only arrays and ranges use the element column. Built-ins have just the four kinds named above,
// so the default stands for Simple.
PgTypeKind make_kind(const BuiltinRow& r) {
  switch (r.kind) {
    case PgTypeKind::Tag::Pseudo: return PgTypeKind::pseudo();
    case PgTypeKind::Tag::Array: return PgTypeKind::array(PgTypeInfo(r.element));
    case PgTypeKind::Tag::Range: return PgTypeKind::range(PgTypeInfo(r.element));
    default: return PgTypeKind::simple();
  }
}

// The kinds of the built-ins, made once; asking for one allocates nothing.
const std::array<PgTypeKind, PgType::kBuiltinCount>& builtin_kinds() {
  // The index pack makes one kind for each table row, in table order, so a tag indexes this array
  // as it does kBuiltins. As a function-local static it is filled on first use, once even with
  // several threads.
  static const auto kinds = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<PgTypeKind, PgType::kBuiltinCount>{make_kind(kBuiltins[I])...};
  }(std::make_index_sequence<PgType::kBuiltinCount>());
  return kinds;
}

constexpr std::string_view kDeclaredByOidName = "?";

}  // namespace

std::string Oid::debug() const { return fmt::format("Oid({})", value); }

// Custom and declared types need a payload, so their tags are refused here; they are made by the
// named functions below.
PgType::PgType(Tag builtin) : tag_(builtin) {
  if (!is_builtin()) bug("PgType built from a tag that is not a built-in type");
}

PgType PgType::custom(std::shared_ptr<const PgCustomType> record) {
  // Refused here because name(), kind() and the others dereference the record without a check.
  if (!record) bug("PgType::custom without a record");
  return PgType(Tag::Custom, std::move(record));
}

PgType PgType::declare_with_name(UStr name) { return PgType(Tag::DeclareWithName, std::move(name)); }

PgType PgType::declare_with_oid(Oid oid) { return PgType(Tag::DeclareWithOid, oid); }

PgType PgType::declare_array_of(std::shared_ptr<const PgArrayOf> record) {
  if (!record) bug("PgType::declare_array_of without a record");
  return PgType(Tag::DeclareArrayOf, std::move(record));
}

// Null when the payload holds something else. The result points into this object, so it must not
// outlive it.
const std::shared_ptr<const PgCustomType>* PgType::custom_record() const {
  return std::get_if<std::shared_ptr<const PgCustomType>>(&payload_);
}

const std::shared_ptr<const PgArrayOf>* PgType::array_of_record() const {
  return std::get_if<std::shared_ptr<const PgArrayOf>>(&payload_);
}

// A linear scan over the built-ins; custom OIDs are not known here and give nullopt.
std::optional<PgType> PgType::try_from_oid(Oid oid) {
  for (std::size_t i = 0; i < kBuiltins.size(); ++i)
    if (kBuiltins[i].oid == oid.value) return PgType(static_cast<Tag>(i));
  return std::nullopt;
}

std::optional<Oid> PgType::try_oid() const {
  if (is_builtin()) return Oid(row(tag_).oid);
  switch (tag_) {
    case Tag::Custom: return (*custom_record())->oid;
    case Tag::DeclareWithOid: return std::get<Oid>(payload_);
    // Declarations by name or by array element have no OID yet; equality relies on nullopt to
    // notice that.
    default: return std::nullopt;
  }
}

// The view refers to static text or to the payload, so it is valid only as long as the type or its
// shared record lives. A type declared by OID has no name and answers "?".
std::string_view PgType::name() const {
  if (is_builtin()) return row(tag_).name;
  switch (tag_) {
    case Tag::Custom: return (*custom_record())->name.view();
    case Tag::DeclareWithName: return std::get<UStr>(payload_).view();
    case Tag::DeclareWithOid: return kDeclaredByOidName;
    default: return (*array_of_record())->name;
  }
}

std::string_view PgType::display_name() const { return is_builtin() ? row(tag_).display_name : name(); }

// Built-ins return a reference into the shared static array, custom types one into their record.
// An unresolved declaration has no kind to give, so each of the three calls bug() with what it was
// declared by.
const PgTypeKind& PgType::kind() const {
  if (is_builtin()) return builtin_kinds()[static_cast<std::size_t>(tag_)];
  switch (tag_) {
    case Tag::Custom: return (*custom_record())->kind;
    case Tag::DeclareWithName:
      bug(fmt::format("(bug) use of unresolved type declaration [name={}]", std::get<UStr>(payload_).view()));
    case Tag::DeclareWithOid:
      bug(fmt::format("(bug) use of unresolved type declaration [oid={}]", std::get<Oid>(payload_).value));
    default:
      bug(fmt::format("(bug) use of unresolved type declaration [array of={}]",
                      (*array_of_record())->elem_name.view()));
  }
}

// Gives the element type, or nullopt for anything not known to be an array. A type declared by OID
// is in that group, since its OID alone does not tell.
std::optional<PgTypeInfo> PgType::try_array_element() const {
  if (is_builtin()) {
    const BuiltinRow& r = row(tag_);
    if (r.kind != PgTypeKind::Tag::Array) return std::nullopt;
    return PgTypeInfo(r.element);
  }
  switch (tag_) {
    case Tag::Custom: {
      const PgTypeInfo* element = (*custom_record())->kind.array_element();
      if (!element) return std::nullopt;
      return *element;
    }
    case Tag::DeclareWithName: {
      // The leading underscore is PostgreSQL's naming habit for array types: "_int4" gives "int4",
      // and "int4" gives nullopt. A name written as "int4[]" is not taken apart here.
      std::optional<UStr> rest = std::get<UStr>(payload_).strip_prefix("_");
      if (!rest) return std::nullopt;
      return PgTypeInfo(declare_with_name(std::move(*rest)));
    }
    case Tag::DeclareArrayOf: return PgTypeInfo(declare_with_name((*array_of_record())->elem_name));
    default: return std::nullopt;
  }
}

namespace {

// A type walked down its array levels. The levels of a declared name are its leading
// underscores, taken off a view of the name: a long run of them costs no stack and no copies.
class ArrayLevels {
 public:
  explicit ArrayLevels(const PgType& ty) : ty_(ty) { enter(); }

  // Once the walk is inside a declared name, ty_ still holds the full name, so the answers must
  // come from declared_ instead.
  std::optional<Oid> try_oid() const { return declared_ ? std::nullopt : ty_.try_oid(); }
  bool is_declare_with_oid() const { return !declared_ && ty_.is_declare_with_oid(); }
  std::string_view name() const { return declared_ ? *declared_ : ty_.name(); }

  bool has_element() {
    if (declared_) return declared_->starts_with('_');
    // Kept in element_ so that descend() can use it without working it out again.
    if (!element_) element_ = ty_.try_array_element();
    return element_.has_value();
  }
  // REQUIRES: has_element().
  void descend() {
    if (declared_) {
      declared_->remove_prefix(1);
      return;
    }
    // The copy must come before the reset, because the new type is read from element_. enter()
    // then switches to the name view if the element is a name declaration.
    ty_ = element_->pg_type();
    element_.reset();
    enter();
  }

 private:
  void enter() {
    if (ty_.tag() == PgType::Tag::DeclareWithName) declared_ = ty_.name();
  }

  PgType ty_;
  std::optional<PgTypeInfo> element_;
  std::optional<std::string_view> declared_;  // into ty_'s name, which no longer changes
};

}  // namespace

// Compares level by level: OIDs settle it when both sides have one, otherwise the elements or the
// names do. Declared "_int4" against array_of("int4") has no OIDs, so both step down to "int4" and
// match. Declared "int4[]" against the same array has no element on one side, so the names
// "int4[]" are compared.
bool operator==(const PgType& a_type, const PgType& b_type) {
  ArrayLevels a(a_type), b(b_type);
  while (true) {
    std::optional<Oid> a_oid = a.try_oid();
    std::optional<Oid> b_oid = b.try_oid();
    // Names are ignored once both OIDs are known, so two types with one name but different OIDs
    // differ.
    if (a_oid && b_oid) return *a_oid == *b_oid;
    // A type known only by its OID matches every type that has none.
    if (a.is_declare_with_oid() || b.is_declare_with_oid()) return true;
    // Two arrays compare by their elements.
    if (!a.has_element() || !b.has_element()) return name_eq(a.name(), b.name());
    // Both sides step down together, after has_element() returned true for each, which is what
    // descend() requires. Every step removes a level, so the loop ends.
    a.descend();
    b.descend();
  }
}

std::string PgType::debug() const {
  if (is_builtin()) {
    // Built from the same macro list as kBuiltins, so the tag indexes both tables alike.
    static constexpr std::array<std::string_view, kBuiltinCount> kVariantNames = {{
#define VORN_PG_VARIANT_NAME(variant, ...) #variant,
        VORN_PG_BUILTIN_TYPES(VORN_PG_VARIANT_NAME)
#undef VORN_PG_VARIANT_NAME
    }};
    return std::string(kVariantNames[static_cast<std::size_t>(tag_)]);
  }
  switch (tag_) {
    case Tag::Custom: return DebugTuple("Custom").field((*custom_record())->debug()).finish();
    case Tag::DeclareWithName: return DebugTuple("DeclareWithName").field(std::get<UStr>(payload_).view()).finish();
    case Tag::DeclareWithOid: return DebugTuple("DeclareWithOid").field(std::get<Oid>(payload_).debug()).finish();
    default: return DebugTuple("DeclareArrayOf").field((*array_of_record())->debug()).finish();
  }
}

PgTypeInfo PgTypeInfo::with_name(UStr name) { return PgType::declare_with_name(std::move(name)); }

PgTypeInfo PgTypeInfo::array_of(UStr elem_name) {
  // The name has to be made before elem_name is moved into the record; "int4" gives "int4[]".
  std::string name = fmt::format("{}[]", elem_name.view());
  return PgType::declare_array_of(std::make_shared<const PgArrayOf>(PgArrayOf{std::move(elem_name), std::move(name)}));
}

std::optional<PgTypeInfo> PgTypeInfo::try_from_oid(Oid oid) {
  std::optional<PgType> ty = PgType::try_from_oid(oid);
  if (!ty) return std::nullopt;
  return PgTypeInfo(std::move(*ty));
}

// Returns the feature of the first listed type that equals this one, or nullopt when the type
// needs none. A custom type has an OID, so it never matches by name.
std::optional<std::string_view> PgTypeInfo::type_feature_gate() const {
  struct Gate {
    std::string_view feature;
    Tag type;
  };
  // The lists in order; a feature's types are consecutive.
  static constexpr Gate kGates[] = {
      {"time", Tag::Date},          {"time", Tag::Time},         {"time", Tag::Timestamp},
      {"time", Tag::Timestamptz},   {"time", Tag::DateArray},    {"time", Tag::TimeArray},
      {"time", Tag::TimestampArray}, {"time", Tag::TimestamptzArray},
      {"uuid", Tag::Uuid},          {"uuid", Tag::UuidArray},
      {"json", Tag::Json},          {"json", Tag::Jsonb},        {"json", Tag::JsonArray},
      {"json", Tag::JsonbArray},
      {"inet", Tag::Cidr},          {"inet", Tag::Inet},         {"inet", Tag::CidrArray},
      {"inet", Tag::InetArray},
      {"macaddr", Tag::Macaddr},
      {"numeric", Tag::Numeric},    {"numeric", Tag::NumericArray},
  };
  // Membership by equality: a declaration that equals a listed type gets its feature.
  for (const Gate& gate : kGates)
    if (*this == PgTypeInfo(gate.type)) return gate.feature;
  return std::nullopt;
}

std::string PgTypeInfo::debug() const { return DebugTuple("PgTypeInfo").field(ty_.debug()).finish(); }

PgTypeKind PgTypeKind::composite(std::shared_ptr<const PgCompositeFields> fields) {
  // debug() dereferences the list without a check, so null is refused at construction; an empty
  // list is accepted.
  if (!fields) bug("PgTypeKind::composite without a field list");
  return PgTypeKind(Tag::Composite, std::move(fields));
}

PgTypeKind PgTypeKind::enumeration(std::shared_ptr<const PgEnumLabels> labels) {
  if (!labels) bug("PgTypeKind::enumeration without a label list");
  return PgTypeKind(Tag::Enum, std::move(labels));
}

const std::shared_ptr<const PgCompositeFields>* PgTypeKind::composite_fields() const {
  return std::get_if<std::shared_ptr<const PgCompositeFields>>(&payload_);
}

const std::shared_ptr<const PgEnumLabels>* PgTypeKind::enum_labels() const {
  return std::get_if<std::shared_ptr<const PgEnumLabels>>(&payload_);
}

// The switch has no default, so a compiler that warns about unhandled enumerators points out a
// newly added kind. Nested types print recursively through their own debug().
std::string PgTypeKind::debug() const {
  switch (tag_) {
    case Tag::Simple: return "Simple";
    case Tag::Pseudo: return "Pseudo";
    case Tag::Domain: return DebugTuple("Domain").field(type_payload()->debug()).finish();
    case Tag::Array: return DebugTuple("Array").field(type_payload()->debug()).finish();
    case Tag::Range: return DebugTuple("Range").field(type_payload()->debug()).finish();
    case Tag::Composite: {
      std::string out = "[";
      bool first = true;
      for (const auto& [name, ty] : **composite_fields()) {
        if (!first) out += ", ";
        first = false;
        out += DebugTuple("").field(debug_str(name)).field(ty.debug()).finish();
      }
      return DebugTuple("Composite").field(out + "]").finish();
    }
    case Tag::Enum: {
      std::string out = "[";
      bool first = true;
      for (const std::string& label : **enum_labels()) {
        if (!first) out += ", ";
        first = false;
        out += debug_str(label);
      }
      return DebugTuple("Enum").field(out + "]").finish();
    }
  }
  bug("PgTypeKind with an unknown tag");
}

std::string PgCustomType::debug() const {
  return DebugStruct("PgCustomType").field("oid", oid.debug()).field("name", name.view()).field("kind", kind.debug()).finish();
}

std::string PgArrayOf::debug() const {
  return DebugStruct("PgArrayOf").field("elem_name", elem_name.view()).field("name", debug_str(name)).finish();
}

namespace {

// One significant character of a type name; case-sensitive when it stood inside quotes.
struct IdentifierChar {
  char32_t ch;
  bool case_sensitive;
};

// Yields the significant characters of a name one at a time; allocates nothing.
class IdentifierChars {
 public:
  // Keeps only a view, so the name must outlive this object.
  explicit IdentifierChars(std::string_view name) : s_(name) {}

  // A quote cannot be judged until the character after it is seen, so it is held as pending. A
  // second quote makes the pair one literal quote; any other character means the first one opened
  // or closed a quoted run. For "INT4" in quotes the opening quote turns quoting on at I, and I,
  // N, T and 4 come out case-sensitive.
  std::optional<IdentifierChar> next() {
    while (pos_ < s_.size()) {
      char32_t c = next_scalar();
      if (c == U'"') {
        if (quote_pending_) {
          quote_pending_ = false;
          return IdentifierChar{U'"', inside_quotes_};
        }
        quote_pending_ = true;
        continue;
      }
      if (quote_pending_) {
        quote_pending_ = false;
        inside_quotes_ = !inside_quotes_;
      }
      return IdentifierChar{c, inside_quotes_};
    }
    // A quote still pending at the end is the closing one and yields nothing.
    return std::nullopt;
  }

 private:
  // The next scalar value of UTF-8 text; a byte that starts no valid sequence stands for itself,
  // offset past the Unicode range so that it equals no character.
  char32_t next_scalar() {
    Utf8Step step = utf8_step(s_, pos_);
    // Moves on by one byte, so broken text still comes to an end. Byte 0xFF becomes 0x1100FF,
    // which equals only another stray 0xFF.
    if (!step.valid) return 0x110000 + static_cast<unsigned char>(s_[pos_++]);
    pos_ += step.len;
    return step.scalar;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  bool quote_pending_ = false;
  bool inside_quotes_ = false;
};

// Folds ASCII letters only, independent of the locale; other characters must match exactly.
char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

bool chars_match(const IdentifierChar& a, const IdentifierChar& b) {
  // One quoted side is enough to demand an exact match: a quoted "int4" equals a bare int4 but not
  // a bare INT4.
  if (a.case_sensitive || b.case_sensitive) return a.ch == b.ch;
  return ascii_lower(a.ch) == ascii_lower(b.ch);
}

}  // namespace

bool name_eq(std::string_view x, std::string_view y) {
  // IdentifierChars does not decode the Unicode escapes that this prefix announces, so such a name
  // is compared byte for byte.
  if (x.starts_with("U&")) return x == y;
  IdentifierChars xs(x);
  IdentifierChars ys(y);
  while (true) {
    std::optional<IdentifierChar> a = xs.next();
    std::optional<IdentifierChar> b = ys.next();
    // Equal only if both names run out in the same step; "int" against "int4" ends one side early
    // and fails.
    if (!a || !b) return !a && !b;
    if (!chars_match(*a, *b)) return false;
  }
}

}  // namespace vorn::postgres
