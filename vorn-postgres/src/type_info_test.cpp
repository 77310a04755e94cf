/*
 * Checks the PostgreSQL type descriptions themselves: the table of built-ins, the kinds and
 * elements of types, declarations not yet resolved, the comparison of types and names, and the
 * display and debug texts. Fixed rows pin selected values, while loops over the tags check rules
 * that hold for the whole table. The equality cases matter most to a maintainer, as the relation
 * is deliberately loose: a declaration may match a type whose OID or name is not known yet. Small
 * builders from the shared test header make custom types and declarations by name or OID.
 */
#include "vorn/postgres/type_info.h"

#include <gtest/gtest.h>

#include "testing/pg_types.h"

#include "vorn/core/bug.h"

namespace vorn::postgres {
namespace {

using namespace testing;

using Tag = PgType::Tag;


TEST(PgType, BuiltinTableRows) {
  struct Case {
    Tag tag;
    std::uint32_t oid;
    std::string_view name;
    std::string_view display;
  };
  // The rows favour entries whose texts are easy to mix up. Char and Bpchar are the main pair: the
  // display name CHAR belongs to Bpchar, so Char is shown as "CHAR" with its quotes, and its array
  // as "CHAR"[].
  const Case cases[] = {
      {Tag::Bool, 16, "bool", "BOOL"},
      {Tag::Char, 18, "char", "\"CHAR\""},
      {Tag::CharArray, 1002, "_char", "\"CHAR\"[]"},
      {Tag::Bpchar, 1042, "bpchar", "CHAR"},
      {Tag::BpcharArray, 1014, "_bpchar", "CHAR[]"},
      {Tag::Int4Array, 1007, "_int4", "INT4[]"},
      {Tag::Macaddr8Array, 775, "_macaddr8", "MACADDR8[]"},
      {Tag::TstzRange, 3910, "tstzrange", "TSTZRANGE"},
      {Tag::JsonpathArray, 4073, "_jsonpath", "JSONPATH[]"},
      {Tag::Money, 790, "money", "MONEY"},
      {Tag::MoneyArray, 791, "_money", "MONEY[]"},
      {Tag::Void, 2278, "void", "VOID"},
  };
  for (const Case& c : cases) {
    PgType t(c.tag);
    SCOPED_TRACE(t.debug());
    EXPECT_EQ(t.try_oid(), Oid(c.oid));
    EXPECT_EQ(t.name(), c.name);
    EXPECT_EQ(t.display_name(), c.display);
    // The lookup must find something before the next line dereferences it; that line then checks
    // that OID and tag map to each other in both directions.
    ASSERT_TRUE(PgType::try_from_oid(Oid(c.oid)));
    EXPECT_EQ(PgType::try_from_oid(Oid(c.oid))->tag(), c.tag);
  }
  // Adding a built-in changes this number, and the counts per kind in the next test along with it.
  EXPECT_EQ(PgType::kBuiltinCount, 92u);
  EXPECT_FALSE(PgType::try_from_oid(Oid(0)));
  // 1006 lies between the OIDs of listed types such as 1002 and 1007, so this shows that the
  // lookup needs an exact match.
  EXPECT_FALSE(PgType::try_from_oid(Oid(1006)));
}

TEST(PgType, EveryBuiltinRoundTripsThroughItsOidAndFollowsTheNamingRules) {
  // Tallies per kind, compared after the loop. The expected 40, 45, 6 and 1 add up to the 92
  // built-ins, so a type that moves to another kind changes two of them.
  int simple = 0, arrays = 0, ranges = 0, pseudo = 0;
  for (std::size_t i = 0; i < PgType::kBuiltinCount; ++i) {
    PgType t(static_cast<Tag>(i));
    SCOPED_TRACE(t.debug());
    ASSERT_TRUE(t.try_oid());
    EXPECT_EQ(PgType::try_from_oid(*t.try_oid())->tag(), t.tag());
    switch (t.kind().tag()) {
      case PgTypeKind::Tag::Simple: ++simple; break;
      case PgTypeKind::Tag::Pseudo: ++pseudo; break;
      case PgTypeKind::Tag::Range: ++ranges; break;
      case PgTypeKind::Tag::Array: {
        ++arrays;
        // Array types must follow their element: for Int4Array the element gives "int4" and
        // "INT4", so the array has to be named "_int4" and shown as "INT4[]".
        const PgType& element = t.kind().array_element()->pg_type();
        EXPECT_EQ(t.name(), "_" + std::string(element.name()));
        EXPECT_EQ(t.display_name(), std::string(element.display_name()) + "[]");
        // The element can be had from the kind or directly from the type, and both ways must
        // agree.
        EXPECT_EQ(t.try_array_element()->pg_type().tag(), element.tag());
        break;
      }
      // No built-in is a domain, a composite or an enum, so reaching this means a wrong entry in
      // the table.
      default: ADD_FAILURE() << "unexpected kind";
    }
  }
  EXPECT_EQ(simple, 40);
  EXPECT_EQ(arrays, 45);
  EXPECT_EQ(ranges, 6);
  EXPECT_EQ(pseudo, 1);
}

TEST(PgType, KindsAndElements) {
  EXPECT_EQ(PgType(Tag::Void).kind().tag(), PgTypeKind::Tag::Pseudo);
  // Record and Unknown count as Simple here; Void is the one built-in with the Pseudo kind.
  EXPECT_EQ(PgType(Tag::Record).kind().tag(), PgTypeKind::Tag::Simple);
  EXPECT_EQ(PgType(Tag::Unknown).kind().tag(), PgTypeKind::Tag::Simple);
  EXPECT_EQ(PgType(Tag::NumRange).kind().range_subtype()->pg_type().tag(), Tag::Numeric);
  // A range is not an array.
  EXPECT_FALSE(PgType(Tag::Int4Range).try_array_element());
  // One step yields the range, not the subtype of the range.
  EXPECT_EQ(PgType(Tag::Int4RangeArray).try_array_element()->pg_type().tag(), Tag::Int4Range);
  // Kinds of built-ins are constants.
  EXPECT_EQ(&PgType(Tag::Int4Array).kind(), &PgType(Tag::Int4Array).kind());
}

TEST(PgType, DeclarationNamesAndElements) {
  // With just an OID there is no name to show, so both name functions return "?" as a placeholder.
  // For the same reason there is no underscore to derive an element from.
  PgTypeInfo oid = by_oid(4242);
  EXPECT_EQ(oid.pg_type().name(), "?");
  EXPECT_EQ(oid.name(), "?");
  EXPECT_EQ(oid.try_oid(), Oid(4242));
  EXPECT_FALSE(named("int4").try_oid());
  EXPECT_FALSE(oid.pg_type().try_array_element());

  struct Case {
    std::string_view declared;
    std::optional<std::string_view> element;
  };
  // A leading underscore marks an array, and one is removed per step: "__x" gives "_x", itself an
  // array name. A lone "_" gives an element with an empty name, not a missing one. The underscore
  // inside "a_b" doesn't count.
  const Case cases[] = {{"__x", "_x"}, {"_", ""}, {"_int4", "int4"}, {"a_b", std::nullopt}, {"int4", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    std::optional<PgTypeInfo> element = named(c.declared).pg_type().try_array_element();
    // Compares presence before the value, so that *c.element below is read just when both exist.
    ASSERT_EQ(element.has_value(), c.element.has_value());
    if (element) {
      EXPECT_EQ(element->pg_type().tag(), Tag::DeclareWithName);
      EXPECT_EQ(element->pg_type().name(), *c.element);
    }
  }

  // Such a declaration keeps the element name apart from its own name "hstore[]", so the element
  // comes back as "hstore" without any parsing of brackets or underscores.
  PgTypeInfo hstore_array = PgTypeInfo::array_of("hstore");
  EXPECT_EQ(hstore_array.pg_type().name(), "hstore[]");
  EXPECT_EQ(hstore_array.name(), "hstore[]");
  std::optional<PgTypeInfo> element = hstore_array.pg_type().try_array_element();
  ASSERT_TRUE(element);
  EXPECT_EQ(element->pg_type().tag(), Tag::DeclareWithName);
  EXPECT_EQ(element->pg_type().name(), "hstore");
  EXPECT_TRUE(PgTypeInfo::with_name("int4").pg_type().tag() == Tag::DeclareWithName);

  // A custom type shows its catalog name unchanged; a domain over an array has no element.
  PgTypeInfo domain = custom(70000, "MyDomain", PgTypeKind::domain(PgTypeInfo(Tag::Int4Array)));
  EXPECT_EQ(domain.name(), "MyDomain");
  // A domain is not looked through: although its base type is an array, the domain itself doesn't
  // count as one.
  EXPECT_FALSE(domain.pg_type().try_array_element());
}

// A declaration stands for a type that has not been looked up, so its kind is unknown. Asking for
// it throws InternalBug, and callers must resolve the declaration first.
TEST(PgType, KindOfADeclarationIsAnInternalBug) {
  struct Case {
    PgTypeInfo ty;
    std::string text;
  };
  const Case cases[] = {
      {named("thing"), "BUG: (bug) use of unresolved type declaration [name=thing]"},
      {by_oid(77), "BUG: (bug) use of unresolved type declaration [oid=77]"},
      {PgTypeInfo::array_of("hstore"), "BUG: (bug) use of unresolved type declaration [array of=hstore]"},
  };
  for (const Case& c : cases) {
    // The exception is caught by hand because its text is checked too: it has to name the
    // declaration by what is known of it, a name, an OID or an element name.
    try {
      (void)c.ty.kind();
      // Reached when kind() returned normally, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << "no bug for " << c.text;
    } catch (const InternalBug& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
}

TEST(PgTypeInfo, FeatureGates) {
  struct Case {
    PgTypeInfo ty;
    std::optional<std::string_view> feature;
  };
  // The gate belongs to listed types and doesn't follow from the element: Macaddr has one,
  // MacaddrArray has none. The same goes for close relatives, so Date is gated while Timetz,
  // Interval and TsRange are not. The custom type with OID 3802 matches Jsonb by its OID.
  const Case cases[] = {
      {Tag::Date, "time"},         {Tag::TimestamptzArray, "time"}, {Tag::UuidArray, "uuid"},
      {Tag::JsonbArray, "json"},   {Tag::Cidr, "inet"},             {Tag::Macaddr, "macaddr"},
      {Tag::NumericArray, "numeric"}, {Tag::MacaddrArray, std::nullopt}, {Tag::Macaddr8, std::nullopt},
      {Tag::Timetz, std::nullopt}, {Tag::Interval, std::nullopt},   {Tag::TsRange, std::nullopt},
      // Membership is equality, so declarations of a listed type get its feature.
      {named("uuid"), "uuid"},     {by_oid(114), "json"},           {custom(3802, "jsonb", PgTypeKind::simple()), "json"},
      {by_oid(1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ty.debug());
    EXPECT_EQ(c.ty.type_feature_gate(), c.feature);
  }
}

TEST(PgTypeInfo, EqualityRule) {
  PgTypeInfo int4 = Tag::Int4;
  PgTypeInfo int4_array = Tag::Int4Array;
  // Has its own OIDs and an element named hstore, so that the declaration array_of("hstore") can
  // match it through the element name alone.
  PgTypeInfo custom_hstore_array =
      custom(90001, "_hstore", PgTypeKind::array(custom(90000, "hstore", PgTypeKind::simple())));
  struct Case {
    PgTypeInfo a;
    PgTypeInfo b;
    bool equal;
  };
  // Known OIDs decide when both sides have one, so custom types "a" and "b" with OID 1 are equal.
  // An OID against a bare name can't be decided and counts as equal. The relation is not
  // transitive: "int4[]" equals array_of("int4"), which equals Int4Array, yet "int4[]" differs
  // from Int4Array. Nor is it symmetric, as the "U&" rows show. It is therefore unfit as a key
  // comparison in a container.
  const Case cases[] = {
      {int4, int4, true},
      {int4, PgTypeInfo(Tag::Int8), false},
      {by_oid(23), int4, true},
      {int4, by_oid(23), true},
      {by_oid(20), int4, false},
      {by_oid(5), by_oid(5), true},
      {by_oid(5), by_oid(6), false},
      {by_oid(5), named("anything"), true},
      {PgTypeInfo::array_of("x"), by_oid(5), true},
      {custom(1, "a", PgTypeKind::simple()), custom(1, "b", PgTypeKind::simple()), true},
      {custom(1, "a", PgTypeKind::simple()), custom(2, "a", PgTypeKind::simple()), false},
      {named("int4"), int4, true},
      {named("INT4"), int4, true},
      {named("\"int4\""), int4, true},
      {named("\"INT4\""), int4, false},
      {named("_int4"), int4_array, true},
      {named("_int4"), int4, false},
      {named("int4[]"), int4_array, false},
      {named("int4[]"), PgTypeInfo::array_of("int4"), true},
      // The display name of an array is no catalog name: it matches array_of by name only.
      {named("INT4[]"), int4_array, false},
      {named("INT4[]"), PgTypeInfo::array_of("int4"), true},
      {PgTypeInfo::array_of("INT4"), int4_array, true},
      {PgTypeInfo::array_of("int4"), int4_array, true},
      {PgTypeInfo::array_of("int4"), named("_int4"), true},
      {PgTypeInfo::array_of("hstore"), custom_hstore_array, true},
      {named("int"), int4, false},
      {named("int44"), int4, false},
      {named("int4\""), int4, true},
      // Only the left name is tested for the Unicode-escape prefix.
      {named("U&int4"), named("u&int4"), false},
      {named("u&int4"), named("U&int4"), true},
      {named("U&int4"), named("U&int4"), true},
      // Each leading underscore of a declared name is an array level.
      {named("__int4"), named("__INT4"), true},
      {named("__int4"), int4_array, false},
      {named("_U&x"), named("_u&X"), false},
      {named("_U&x"), named("U&x"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.debug() + " == " + c.b.debug());
    EXPECT_EQ(c.a == c.b, c.equal);
    // type_compatible has to give the same answer as == for these cases, in the same direction.
    EXPECT_EQ(c.a.type_compatible(c.b), c.equal);
  }
}

// Comparing two declarations recursed once per leading underscore and copied the rest of the
// name at each level.
TEST(PgTypeInfo, LongUnderscoreRunsCompareWithoutRecursion) {
  // The length is chosen so that one stack frame or one copy of the remaining name per underscore
  // would be far too costly.
  std::string underscores(100'000, '_');
  // The difference in case sits behind the whole run, so the comparison has to reach the end of
  // both names.
  EXPECT_TRUE(named(underscores + "int4") == named(underscores + "INT4"));
  EXPECT_FALSE(named(underscores + "int4") == named(underscores + "int8"));
  // 100,000 array levels against 99,999 with the same base name: the depth alone must make them
  // unequal.
  EXPECT_FALSE(named(underscores + "int4") == named(underscores.substr(1) + "int4"));
}

TEST(NameEq, IdentifierCharacters) {
  struct Case {
    std::string_view x;
    std::string_view y;
    bool equal;
  };
  // Quotes switch case folding off for the letters they enclose and are not compared themselves; a
  // doubled quote stands for one literal quote character. Thus a"B"c matches ABC but not AbC.
  // Bytes that are not valid UTF-8 must neither be decoded to a letter nor be treated as all
  // alike.
  const Case cases[] = {
      {"\"MyType\"", "MyType", true},        // quoted letters match themselves exactly
      {"\"MyType\"", "mytype", false},
      {"mytype", "MYTYPE", true},
      {"a\"B\"c", "AbC", false},             // B is case-sensitive, a and c fold
      {"a\"B\"c", "ABC", true},
      {"\"a\"\"b\"", "a\"\"b", true},        // a doubled quote is one quote character
      {"\"a\"\"b\"", "A\"\"b", false},
      {"\"a\"\"b\"", "a\"b", false},
      {"\"\"", "\"\"", true},                 // a doubled quote alone is one quote
      {"x\"", "x", true},                     // a trailing lone quote yields nothing
      {"x\"", "X", true},
      {"é", "É", false},                      // only ASCII letters fold
      {"é", "é", true},
      {"", "", true},
      {"a", "", false},
      {"U&\"d\\0061t\"", "U&\"d\\0061t\"", true},
      {"U&\"d\\0061t\"", "u&\"d\\0061t\"", false},
      {"\xc1\xa1", "a", false},              // an overlong form is no letter
      {"\xc1\xa1", "\xc1\xa1", true},
      {"\xed\xa0\x80", "\xed\xa0\x81", false},  // invalid bytes compare as themselves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + " vs " + std::string(c.y));
    EXPECT_EQ(name_eq(c.x, c.y), c.equal);
  }
}

TEST(PgTypeInfo, NullVoidAndDisplay) {
  EXPECT_TRUE(PgTypeInfo(Tag::Void).is_void());
  EXPECT_FALSE(PgTypeInfo(Tag::Record).is_void());
  // The test goes by the built-in tag. Neither a declaration named "void" nor a custom type of
  // that name and the Pseudo kind counts as void.
  EXPECT_FALSE(named("void").is_void());
  EXPECT_FALSE(custom(9, "void", PgTypeKind::pseudo()).is_void());
  EXPECT_FALSE(PgTypeInfo(Tag::Void).is_null());
  // A type description is not null whatever it is called; even a declaration named "null" is an
  // ordinary one.
  EXPECT_FALSE(named("null").is_null());
  // Width, alignment and fill apply to the display name as a whole. INT4 has four characters, so
  // width 8 adds four; "CHAR"[] with its quotes already has eight and gets no padding.
  EXPECT_EQ(fmt::format("{:8}|", PgTypeInfo(Tag::Int4)), "INT4    |");
  EXPECT_EQ(fmt::format("{:>8}|", PgTypeInfo(Tag::CharArray)), "\"CHAR\"[]|");
  EXPECT_EQ(fmt::format("{:*^8}", PgTypeInfo(Tag::Int4)), "**INT4**");
}

TEST(PgTypeInfo, DebugForms) {
  // The quote inside the second label checks that the debug text escapes strings.
  auto labels = std::make_shared<const PgEnumLabels>(PgEnumLabels{"open", "clo\"sed"});
  auto fields = std::make_shared<const PgCompositeFields>(PgCompositeFields{{"code", Tag::Int4}, {"label", Tag::Text}});
  struct Case {
    PgTypeInfo ty;
    std::string debug;
  };
  // Enum labels, field names and the name of an array declaration are printed in quotes, while
  // type names such as citext or status are printed bare. Nested types repeat the PgTypeInfo(...)
  // wrapper at each level.
  const Case cases[] = {
      {Tag::Int4, "PgTypeInfo(Int4)"},
      {Tag::JsonArray, "PgTypeInfo(JsonArray)"},
      {named("citext"), "PgTypeInfo(DeclareWithName(citext))"},
      {by_oid(25), "PgTypeInfo(DeclareWithOid(Oid(25)))"},
      {PgTypeInfo::array_of("hstore"),
       "PgTypeInfo(DeclareArrayOf(PgArrayOf { elem_name: hstore, name: \"hstore[]\" }))"},
      {custom(7, "status", PgTypeKind::enumeration(labels)),
       "PgTypeInfo(Custom(PgCustomType { oid: Oid(7), name: status, kind: Enum([\"open\", \"clo\\\"sed\"]) }))"},
      {custom(8, "pair", PgTypeKind::composite(fields)),
       "PgTypeInfo(Custom(PgCustomType { oid: Oid(8), name: pair, kind: Composite([(\"code\", PgTypeInfo(Int4)), "
       "(\"label\", PgTypeInfo(Text))]) }))"},
      {custom(9, "level", PgTypeKind::domain(Tag::Int4)),
       "PgTypeInfo(Custom(PgCustomType { oid: Oid(9), name: level, kind: Domain(PgTypeInfo(Int4)) }))"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ty.debug(), c.debug);
  EXPECT_EQ(PgTypeKind::simple().debug(), "Simple");
  EXPECT_EQ(PgTypeKind::range(Tag::Date).debug(), "Range(PgTypeInfo(Date))");
}

TEST(PgTypeInfo, CopiesShareRecordsAndStaticNames) {
  // The use count serves as the measure here: one owner is this variable, and each type holding
  // the record adds one, giving 2 and then 3 after the copy. A deep copy would leave the count at
  // 2.
  auto record = std::make_shared<const PgCustomType>(PgCustomType{Oid(5), UStr(std::string("t")), PgTypeKind::simple()});
  PgTypeInfo a = PgType::custom(record);
  EXPECT_EQ(record.use_count(), 2);
  PgTypeInfo b = a;
  EXPECT_EQ(record.use_count(), 3);
  EXPECT_EQ(b.pg_type().custom_record()->get(), record.get());
  // The array has static storage because the name refers to its characters directly. The pointer
  // comparison below proves that: a copied name would have equal text at another address.
  static constexpr char kName[] = "cube";
  PgTypeInfo cube = PgTypeInfo::with_name(kName);
  EXPECT_EQ(cube.pg_type().name().data(), kName);
}

}  // namespace
}  // namespace vorn::postgres
