/*
 * Checks at compile time that the PostgreSQL types satisfy the concepts of the core library, so a
 * broken role stops the build, and at run time that a few generic core functions and column copies
 * behave as expected.
 */
#include "vorn/postgres/postgres.h"

#include <gtest/gtest.h>

namespace vorn::postgres {
namespace {

// The PostgreSQL types fill the core roles.
static_assert(Database<Postgres>);
static_assert(TypeInfo<PgTypeInfo>);
static_assert(ColumnOf<PgColumn, Postgres>);
static_assert(ValueOf<PgValueRef, Postgres>);
static_assert(vorn::Statement<PgStatement>);
static_assert(Arguments<PgArguments>);
static_assert(HasTypeChecking<Postgres>);
static_assert(HasJsonForm<PgColumn> && HasJsonForm<PgTypeInfo>);
static_assert(ColumnIndexOf<std::size_t, PgRow>);

TEST(Postgres, ProvidedTraitOperations) {
  EXPECT_TRUE(vorn::is_void(PgTypeInfo(PgType::Tag::Void)));
  // `is_void` does not go by the name, whereas `type_compatible` below accepts a type known only
  // by its name.
  EXPECT_FALSE(vorn::is_void(PgTypeInfo::with_name("void")));
  EXPECT_TRUE(vorn::type_compatible(PgTypeInfo(PgType::Tag::Int4), PgTypeInfo::with_name("int4")));
  PgArguments args;
  ASSERT_TRUE(args.add(std::int32_t{1}));
  PgArguments same = into_arguments<Postgres>(std::move(args));
  EXPECT_EQ(same.len(), 1u);
  EXPECT_EQ(std::hash<Oid>{}(Oid(23)), std::hash<std::uint32_t>{}(23));
}

TEST(Postgres, ColumnCopiesShareAndSerialiseAlike) {
  auto record =
      std::make_shared<const PgCustomType>(PgCustomType{Oid(7), UStr(std::string("t")), PgTypeKind::simple()});
  PgColumn column(3, UStr(std::string("name")), PgType::custom(record), Oid(99), 4);
  PgColumn copy = column;
  EXPECT_EQ(copy, column);
  EXPECT_EQ(copy.name().data(), column.name().data());
  // The three owners are `record`, `column` and `copy`: copying a column shares the type record.
  EXPECT_EQ(record.use_count(), 3);
  EXPECT_EQ(copy.table_oid(), Oid(99));
  EXPECT_EQ(copy.attribute_number(), 4);
  EXPECT_EQ(JsonForm<PgColumn>::to_json(copy).dump(), JsonForm<PgColumn>::to_json(column).dump());
}

}  // namespace
}  // namespace vorn::postgres
