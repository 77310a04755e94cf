/*
 * Checks the database, type, encode and decode templates, largely against FakeDb, so that no
 * server is needed. The static_asserts test which types meet each concept and stop the build when
 * one does not hold. The tests cover what the concepts cannot show: names, the compatibility
 * rules, how null is handled, and the defaults a type gets when it supplies nothing of its own.
 */
#include "vorn/core/types.h"

#include <gtest/gtest.h>

#include "testing/fake_db.h"
#include "vorn/core/database.h"
#include "vorn/core/decode.h"
#include "vorn/core/encode.h"
#include "vorn/core/type_checking.h"
#include "vorn/core/value.h"

namespace vorn {
namespace {

using testing::FakeDb;
using testing::fake_null_type;
using testing::fake_type;
using testing::FakeValueRef;

static_assert(Database<Postgres>);
static_assert(Database<Sqlite>);
static_assert(Database<FakeDb>);
static_assert(TypeInfo<testing::FakeTypeInfo>);
static_assert(ValueOf<FakeValueRef, FakeDb>);
static_assert(ColumnOf<testing::FakeColumn, FakeDb>);
static_assert(HasType<std::int64_t, FakeDb>);
static_assert(HasType<const std::int64_t&, FakeDb>);
static_assert(HasType<std::optional<std::string>, FakeDb>);
// The string optional passes and this one does not, so wrapping a type in an optional does not by
// itself give it a FakeDb type.
static_assert(!HasType<std::optional<double>, FakeDb>);
static_assert(Decodable<std::optional<std::int64_t>, FakeDb>);
static_assert(!HasTypeChecking<FakeDb>);

TEST(Database, NamesAndUrlSchemes) {
  EXPECT_EQ(Postgres::DB_NAME, "PostgreSQL");
  EXPECT_EQ(Sqlite::DB_NAME, "SQLite");
  // The size is asserted first because the indexing below would read past the end of a shorter
  // list.
  ASSERT_EQ(Postgres::DB_URL_SCHEMES.size(), 2u);
  EXPECT_EQ(Postgres::DB_URL_SCHEMES[0], "postgres");
  EXPECT_EQ(Postgres::DB_URL_SCHEMES[1], "postgresql");
  ASSERT_EQ(Sqlite::DB_URL_SCHEMES.size(), 1u);
  EXPECT_EQ(Sqlite::DB_URL_SCHEMES[0], "sqlite");
  EXPECT_TRUE(serves_url_scheme<Postgres>("postgresql"));
  // The match is case-sensitive; Url::parse() gives its schemes in lower case.
  EXPECT_FALSE(serves_url_scheme<Sqlite>("SQLITE"));
}

TEST(TypeCompatible, ProvidedRuleUsesOwnTypeAsReceiver) {
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_TRUE((compatible<std::int64_t, FakeDb>(fake_type("INTEGER"))));
  EXPECT_FALSE((compatible<std::int64_t, FakeDb>(fake_type("TEXT"))));
  EXPECT_FALSE((compatible<std::string, FakeDb>(fake_type("BLOB"))));
  EXPECT_FALSE((compatible<std::string, FakeDb>(fake_null_type()))) << "NULL is let through by the row, not rule 1";
  // An override replaces the rule; a reference answers as its referent.
  EXPECT_TRUE((compatible<std::vector<std::uint8_t>, FakeDb>(fake_type("TEXT"))));
  EXPECT_TRUE((compatible<const std::vector<std::uint8_t>&, FakeDb>(fake_type("TEXT"))));
  EXPECT_EQ((type_info<const std::string&, FakeDb>().type_name), "TEXT");
}

TEST(TypeCompatible, OptionalAcceptsNullTypesAndWhatItsInnerTypeAccepts) {
  // The optional accepts the null type, though a plain string refuses it in the test above.
  EXPECT_TRUE((compatible<std::optional<std::string>, FakeDb>(fake_null_type())));
  EXPECT_TRUE((compatible<std::optional<std::string>, FakeDb>(fake_type("TEXT"))));
  EXPECT_FALSE((compatible<std::optional<std::string>, FakeDb>(fake_type("INTEGER"))));
  EXPECT_EQ((type_info<std::optional<std::int64_t>, FakeDb>().type_name), "INTEGER");
}

TEST(TypeInfoDefaults, IsVoidFalseAndCompatibleIsEquality) {
  EXPECT_FALSE(is_void(fake_null_type()));
  EXPECT_TRUE(type_compatible(fake_type("A"), fake_type("A")));
  EXPECT_FALSE(type_compatible(fake_type("A"), fake_type("B")));
}

TEST(DecodeOptional, NullGivesNoneWithoutCallingTheInnerDecoder) {
  using Inner = Decode<std::int64_t, FakeDb>;
  // The counter is shared by all uses of this decoder, so it is cleared before the call it
  // measures.
  Inner::calls = 0;
  // TEXT does not match int64_t, but null is settled before the inner decoder is reached, so the
  // result is still an empty optional.
  auto none = decode<std::optional<std::int64_t>, FakeDb>(FakeValueRef{std::nullopt, fake_type("TEXT")});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(Inner::calls, 0);

  auto some = decode<std::optional<std::int64_t>, FakeDb>(FakeValueRef{"42", fake_type("INTEGER")});
  ASSERT_TRUE(some);
  EXPECT_EQ(**some, 42);

  auto bad = decode<std::optional<std::int64_t>, FakeDb>(FakeValueRef{"4x", fake_type("INTEGER")});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().downcast<ParseIntError>(), nullptr) << "the inner error arrives unchanged";
  EXPECT_EQ(bad.error().display(), "invalid digit found in string");
}

TEST(EncodeDefaults, ProducesNothingAndSizeHintIsTheObjectSize) {
  std::vector<std::uint8_t> buf;
  std::string_view empty;
  std::string big(1 << 20, 'x');
  std::string_view large = big;
  // The hint is the size of the string_view object, a pointer and a length, so an empty view and
  // one over 1 MiB give the same number.
  EXPECT_EQ(size_hint<FakeDb>(empty), size_hint<FakeDb>(large));
  EXPECT_EQ(size_hint<FakeDb>(large), 2 * sizeof(void*));
  EXPECT_FALSE(produces<FakeDb>(std::string("a")).has_value());
  EXPECT_EQ(*encode<FakeDb>(std::string("ab"), buf), IsNull::No);
  EXPECT_EQ(*encode_by_ref<FakeDb>(std::string_view("c"), buf), IsNull::No);
  // Encoding appends to the buffer: "ab" from the first call is still there when "c" is added.
  EXPECT_EQ(buf, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

TEST(Json, HoldsTheValueAndNamesItsPath) {
  Json<std::string> j(std::string("x"));
  EXPECT_EQ(j.value, "x");
  EXPECT_EQ(TypeName<Json<std::vector<std::uint8_t>>>::name(), "vorn_core::types::json::Json<alloc::vec::Vec<u8>>");
}

}  // namespace
}  // namespace vorn
