// Catalog types and nullability of described statements against the throwaway server.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "connection/catalog_queries.h"
#include "testing/connection_access.h"
#include "testing/log_capture.h"
#include "testing/session.h"
#include "vorn/postgres/postgres.h"

namespace vorn::postgres {
namespace {

using namespace testing;
using Nullables = std::vector<std::optional<bool>>;

const PgCustomType& record_of(const PgTypeInfo& ty) {
  const auto* record = ty.pg_type().custom_record();
  if (!record) throw std::runtime_error("not a custom type: " + ty.debug());
  return **record;
}

TEST(PgCatalogTypesLive, CustomTypesResolveFromTheCatalogOncePerSession) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  Scratch scratch(server, "types");
  exec(scratch.conn(), fmt::format(R"(SET search_path = {};
    CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy');
    CREATE TYPE empty_enum AS ENUM ();
    CREATE TYPE pair AS (a int4, gone text, b mood);
    ALTER TYPE pair DROP ATTRIBUTE gone;
    CREATE DOMAIN positive AS int4 CHECK (VALUE > 0);
    CREATE DOMAIN small_positive AS positive CHECK (VALUE < 100);
    CREATE TYPE floatrange AS RANGE (subtype = float8);)",
                                   scratch.name()));
  PgConnection conn = connect_live(scratch.url(server));
  auto d = rt::block_on(conn.describe(
      "SELECT 'ok'::mood AS m, ARRAY['sad'::mood] AS ms, ROW(1, 'happy')::pair AS p, 5::small_positive AS s, "
      "floatrange(1, 2) AS r, ARRAY[1, 2] AS ints, NULL::empty_enum AS e, $1::pair[] AS ps, $2::small_positive AS sp"));
  ASSERT_TRUE(d) << d.error().display();
  ASSERT_EQ(d->columns.size(), 9u);

  const PgCustomType& mood = record_of(d->columns[0].type_info());
  EXPECT_EQ(mood.name.view(), "mood");
  ASSERT_EQ(mood.kind.tag(), PgTypeKind::Tag::Enum);
  EXPECT_EQ(**mood.kind.enum_labels(), (PgEnumLabels{"sad", "ok", "happy"}));

  const PgCustomType& moods = record_of(d->columns[1].type_info());
  EXPECT_EQ(moods.name.view(), "mood[]");
  ASSERT_NE(moods.kind.array_element(), nullptr);
  EXPECT_EQ(*moods.kind.array_element(), d->columns[0].type_info());

  // The dropped attribute is left out; fields keep their order.
  const PgCustomType& pair = record_of(d->columns[2].type_info());
  ASSERT_EQ(pair.kind.tag(), PgTypeKind::Tag::Composite);
  const PgCompositeFields& fields = **pair.kind.composite_fields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].first, "a");
  EXPECT_EQ(fields[0].second, PgTypeInfo(PgType::Tag::Int4));
  EXPECT_EQ(fields[1].first, "b");
  EXPECT_EQ(fields[1].second, d->columns[0].type_info());

  // Domain(Domain(int4)), as a parameter (result columns carry the base type).
  EXPECT_EQ(d->columns[3].type_info(), PgTypeInfo(PgType::Tag::Int4));
  ASSERT_TRUE(d->parameters && d->parameters->as_left()->size() == 2);
  const PgCustomType& small = record_of((*d->parameters->as_left())[1]);
  ASSERT_NE(small.kind.domain_base(), nullptr);
  const PgCustomType& positive = record_of(*small.kind.domain_base());
  EXPECT_EQ(positive.name.view(), "positive");
  ASSERT_NE(positive.kind.domain_base(), nullptr);
  EXPECT_EQ(*positive.kind.domain_base(), PgTypeInfo(PgType::Tag::Int4));

  const PgCustomType& range = record_of(d->columns[4].type_info());
  ASSERT_NE(range.kind.range_subtype(), nullptr);
  EXPECT_EQ(*range.kind.range_subtype(), PgTypeInfo(PgType::Tag::Float8));

  EXPECT_EQ(d->columns[5].type_info(), PgTypeInfo(PgType::Tag::Int4Array));
  EXPECT_TRUE((*record_of(d->columns[6].type_info()).kind.enum_labels())->empty());

  // The parameter: an array of the composite.
  const PgCustomType& pairs = record_of((*d->parameters->as_left())[0]);
  ASSERT_NE(pairs.kind.array_element(), nullptr);
  EXPECT_EQ(*pairs.kind.array_element(), d->columns[2].type_info());

  // The catalog queries ran under their exact texts, and the caches hold names and OIDs.
  PgConnectionInner& inner = testing::inner(conn);
  for (std::string_view text : {catalog::kTypeQuery, catalog::kRangeQuery, catalog::kEnumQuery, catalog::kCompositeQuery})
    EXPECT_TRUE(inner.statement_cache.contains_key(text)) << text;
  EXPECT_EQ(inner.types.type_oid_by_name().at(UStr("mood")), mood.oid);
  EXPECT_EQ(inner.types.type_info_by_oid().at(mood.oid), d->columns[0].type_info());

  // A second statement over the same types asks the catalog nothing: only its own Parse takes a
  // statement number (its columns come from no table, so no table columns query either).
  const auto before = *inner.next_statement.inner().number();
  const std::size_t cached = inner.types.type_info_by_oid().size();
  auto again = rt::block_on(conn.describe("SELECT ARRAY['ok'::mood], ROW(2, 'sad')::pair"));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(*inner.next_statement.inner().number(), before + 1);
  EXPECT_EQ(inner.types.type_info_by_oid().size(), cached);

  // Names to OIDs.
  auto by_name = rt::block_on(conn.fetch_type_id_by_name("small_positive"));
  ASSERT_TRUE(by_name) << by_name.error().display();
  EXPECT_EQ(*by_name, small.oid);
  PgArrayOf moods_decl{UStr("mood"), "mood[]"};
  auto array_oid = rt::block_on(conn.fetch_array_type_id(moods_decl));
  ASSERT_TRUE(array_oid);
  EXPECT_EQ(*array_oid, moods.oid);
  EXPECT_TRUE(inner.statement_cache.contains_key(catalog::kArrayTypeIdQuery));
  auto missing = rt::block_on(conn.fetch_type_id_by_name("no_such_type"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Error::Kind::Database);
}

TEST(PgCatalogTypesLive, QueryTextsAreExact) {
  // Lengths in bytes and the blank tails belong to the texts.
  EXPECT_EQ(catalog::kTypeQuery.size(), 118u);
  EXPECT_EQ(catalog::kRangeQuery.size(), 80u);
  EXPECT_EQ(catalog::kEnumQuery.size(), 98u);
  EXPECT_EQ(catalog::kCompositeQuery.size(), 143u);
  EXPECT_EQ(catalog::kTypeIdByNameQuery.size(), 23u);
  EXPECT_EQ(catalog::kArrayTypeIdQuery.size(), 73u);
  EXPECT_TRUE(catalog::kRangeQuery.ends_with("$1\n" + std::string(16, ' ')));
  EXPECT_TRUE(catalog::kEnumQuery.ends_with("enumsortorder\n" + std::string(12, ' ')));
  EXPECT_TRUE(catalog::kCompositeQuery.ends_with("attnum\n" + std::string(16, ' ')));
}

TEST(PgNullabilityLive, OuterJoinsAreNullableWhateverThePlanLooksLike) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  Scratch scratch(server, "nulls");
  exec(scratch.conn(), fmt::format(R"(SET search_path = {};
    CREATE TABLE a (id int4 PRIMARY KEY, x int4 NOT NULL);
    CREATE TABLE b (id int4 PRIMARY KEY, a_id int4, y int4 NOT NULL);
    INSERT INTO a SELECT i, i FROM generate_series(1, 1000) i;
    INSERT INTO b SELECT i, i * 2, i FROM generate_series(1, 500) i;
    ANALYZE a; ANALYZE b;)",
                                   scratch.name()));
  struct Case {
    std::string_view sql;
    Nullables want;
  };
  const Case cases[] = {
      {"SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id", {false, true}},
      {"SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id ORDER BY a.x", {false, true}},
      {"SELECT a.x, b.y FROM b RIGHT JOIN a ON b.a_id = a.id", {false, true}},
      {"SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id WHERE a.id = $1", {false, true}},
      {"SELECT a.x, b.y FROM a FULL JOIN b ON b.a_id = a.id", {true, true}},
      {"SELECT a.x, b.y FROM a JOIN b ON b.a_id = a.id", {false, false}},
      {"SELECT a.id, count(b.y) AS n, max(b.y) AS m FROM a LEFT JOIN b ON b.a_id = a.id GROUP BY a.id",
       {false, std::nullopt, std::nullopt}},
      {"SELECT x, 1 AS one FROM a", {false, std::nullopt}},
  };
  // With one statement cached every describe evicts, and the catalog query is prepared anew;
  // without a cache nothing is kept: the answers stay the same.
  for (std::string_view cache : {"", "&statement-cache-capacity=1", "&statement-cache-capacity=0"}) {
    PgConnection other = connect_live(superuser_url(server, fmt::format("&options=-csearch_path%3D{}{}", scratch.name(), cache)));
    for (const Case& c : cases) {
      auto d = rt::block_on(other.describe(c.sql));
      ASSERT_TRUE(d) << c.sql << cache << ": " << d.error().display();
      EXPECT_EQ(d->nullable, c.want) << c.sql << cache;
      EXPECT_EQ(other.pending_ready_count(), 0u) << c.sql << cache;
    }
  }
  PgConnection conn = connect_live(scratch.url(server));
  for (const Case& c : cases) {
    auto d = rt::block_on(conn.describe(c.sql));
    ASSERT_TRUE(d) << c.sql << ": " << d.error().display();
    EXPECT_EQ(d->nullable, c.want) << c.sql;
  }
  // The generic plan was asked for and the session setting is back to its default.
  auto mode = rt::block_on(query_scalar<Postgres, std::string>("SELECT current_setting($1)")
                               .bind(std::string_view("plan_cache_mode"))
                               .fetch_one(conn));
  ASSERT_TRUE(mode) << mode.error().display();
  EXPECT_EQ(*mode, "auto");
  EXPECT_EQ(conn.txn_status(), TransactionStatus::Idle);
}

// The catalog's answer for a table is asked once per session, for all its columns; a table
// altered between two sessions is seen as it is by the later one.
TEST(PgNullabilityLive, TableColumnsAreAskedOncePerSession) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  Scratch scratch(server, "tables");
  exec(scratch.conn(), fmt::format("SET search_path = {}; CREATE TABLE t (id int4 PRIMARY KEY, v int4, w int4 NOT NULL); "
                                   "CREATE TABLE u (id int4, z text NOT NULL);",
                                   scratch.name()));
  const std::string_view two_tables = "SELECT t.v, t.w, u.z, u.id + 1 AS n FROM t JOIN u ON u.id = t.id";
  PgConnection first = connect_live(scratch.url(server));
  auto d = rt::block_on(first.describe(two_tables));
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(d->nullable, (Nullables{true, false, false, std::nullopt}));
  PgConnectionInner& inner = testing::inner(first);
  EXPECT_TRUE(inner.statement_cache.contains_key(catalog::kTableColumnsQuery));
  // Other columns of the same tables, a system column among them: no catalog query, only the
  // statement's own Parse takes a statement number.
  const auto before = *inner.next_statement.inner().number();
  auto known = rt::block_on(first.describe("SELECT w, tableoid, v FROM t WHERE id = $1"));
  ASSERT_TRUE(known) << known.error().display();
  EXPECT_EQ(known->nullable, (Nullables{false, false, true}));
  EXPECT_EQ(*inner.next_statement.inner().number(), before + 1);

  exec(scratch.conn(), fmt::format("ALTER TABLE {0}.t ALTER v SET NOT NULL, ALTER w DROP NOT NULL; "
                                   "ALTER TABLE {0}.u ALTER z DROP NOT NULL",
                                   scratch.name()));
  PgConnection second = connect_live(scratch.url(server));
  auto altered = rt::block_on(second.describe(two_tables));
  ASSERT_TRUE(altered) << altered.error().display();
  EXPECT_EQ(altered->nullable, (Nullables{false, true, true, std::nullopt}));

  // A column added since the first session met its table is asked for, not taken as unlisted.
  exec(scratch.conn(), fmt::format("ALTER TABLE {}.t ADD COLUMN x int4 NOT NULL DEFAULT 0", scratch.name()));
  auto added = rt::block_on(first.describe("SELECT x FROM t"));
  ASSERT_TRUE(added) << added.error().display();
  EXPECT_EQ(added->nullable, (Nullables{false}));
}

std::string plan_cache_mode(PgConnection& conn) {
  auto mode = rt::block_on(query_scalar<Postgres, std::string>("SELECT current_setting($1)")
                               .bind(std::string_view("plan_cache_mode"))
                               .fetch_one(conn));
  if (!mode) throw std::runtime_error(mode.error().display());
  return *mode;
}

// The generic plan is asked for around the EXPLAIN only: a setting of the session's own is
// untouched, whether the EXPLAIN succeeds or fails, and a describe inside an open transaction
// block leaves the block open and usable.
TEST(PgNullabilityLive, GenericPlanSettingEndsWithTheExplain) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  PgConnection conn = connect_live(superuser_url(server));
  exec(conn, "CREATE TEMP TABLE a (id int4 PRIMARY KEY, x int4 NOT NULL); "
             "CREATE TEMP TABLE b (id int4 PRIMARY KEY, a_id int4, y int4 NOT NULL); "
             "SET plan_cache_mode = force_custom_plan");
  // Under a custom plan for a NULL argument this join folds away to "One-Time Filter: false".
  const std::string_view join = "SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id WHERE a.id = $1";
  auto described = rt::block_on(conn.describe(join));
  ASSERT_TRUE(described) << described.error().display();
  EXPECT_EQ(described->nullable, (Nullables{false, true}));
  EXPECT_EQ(plan_cache_mode(conn), "force_custom_plan");
  EXPECT_EQ(conn.txn_status(), TransactionStatus::Idle);

  // A statement the server rejects: its error is the answer, not that of the plan query sent
  // with it, and the session owes nothing after.
  auto rejected = rt::block_on(conn.describe("SELECT a.nope FROM a WHERE id = $1"));
  ASSERT_FALSE(rejected);
  EXPECT_NE(rejected.error().display().find("column a.nope does not exist"), std::string::npos)
      << rejected.error().display();
  EXPECT_EQ(conn.pending_ready_count(), 0u);
  EXPECT_EQ(plan_cache_mode(conn), "force_custom_plan");

  auto failed = rt::block_on(conn.nullables_from_explain(StatementId::numbered(999999), 0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Error::Kind::Database) << failed.error().display();
  EXPECT_EQ(conn.pending_ready_count(), 0u);
  EXPECT_EQ(plan_cache_mode(conn), "force_custom_plan");
  EXPECT_EQ(conn.txn_status(), TransactionStatus::Idle);

  exec(conn, "BEGIN");
  auto in_block = rt::block_on(conn.describe("SELECT b.y, a.x FROM b RIGHT JOIN a ON b.a_id = a.id WHERE a.id > $1"));
  ASSERT_TRUE(in_block) << in_block.error().display();
  EXPECT_EQ(in_block->nullable, (Nullables{true, false}));
  EXPECT_EQ(conn.txn_status(), TransactionStatus::InTransaction);
  EXPECT_EQ(plan_cache_mode(conn), "force_custom_plan");
  // A failed EXPLAIN inside the block leaves the block usable, with the session's setting.
  auto failed_in_block = rt::block_on(conn.nullables_from_explain(StatementId::numbered(999999), 0));
  ASSERT_FALSE(failed_in_block);
  EXPECT_EQ(failed_in_block.error().kind(), Error::Kind::Database) << failed_in_block.error().display();
  EXPECT_NE(failed_in_block.error().display().find("prepared statement"), std::string::npos)
      << "the EXPLAIN's own error, not the restore's: " << failed_in_block.error().display();
  EXPECT_EQ(conn.pending_ready_count(), 0u);
  EXPECT_EQ(conn.txn_status(), TransactionStatus::InTransaction);
  EXPECT_EQ(plan_cache_mode(conn), "force_custom_plan");
  exec(conn, "SET LOCAL plan_cache_mode = auto");
  exec(conn, "COMMIT");
  EXPECT_EQ(plan_cache_mode(conn), "force_custom_plan");
  EXPECT_EQ(conn.txn_status(), TransactionStatus::Idle);
}

// EXPLAIN with every argument NULL fails for statements that prepare and describe fine: the
// catalog's answer stands, the failure is logged at Debug, and the session is left as it was,
// inside a transaction block too, for the next describe, whose plan is read again.
TEST(PgNullabilityLive, StatementsWhosePlanFailsDescribeWithTheCatalogAnswer) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  Scratch scratch(server, "plan");
  exec(scratch.conn(), fmt::format("SET search_path = {}; CREATE DOMAIN nn AS int NOT NULL; "
                                   "CREATE TABLE t (id serial primary key, v nn);",
                                   scratch.name()));
  struct Case {
    std::string_view sql;
    Nullables want;
    std::string_view plan_error;
  };
  const Case cases[] = {
      {"INSERT INTO t (v) VALUES ($1) RETURNING id", {false}, "domain nn does not allow null values"},
      // The planner folds the constant and fails; a column of a NOT NULL domain may be NULL.
      {"SELECT id, v FROM t WHERE 1 / 0 = 0", {false, true}, "division by zero"},
  };
  PgConnection conn = connect_live(scratch.url(server));
  for (bool in_block : {false, true}) {
    if (in_block) exec(conn, "BEGIN");
    const TransactionStatus status = in_block ? TransactionStatus::InTransaction : TransactionStatus::Idle;
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}{}", c.sql, in_block ? " in a block" : ""));
      log::IsolatedFacades isolated;
      auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Debug, "vorn_postgres::connection::describe");
      trace::DefaultGuard guard(collector);
      auto d = rt::block_on(conn.describe(c.sql));
      ASSERT_TRUE(d) << d.error().display();
      EXPECT_EQ(d->nullable, c.want);
      EXPECT_EQ(d->columns.at(0).type_info(), PgTypeInfo(PgType::Tag::Int4));
      EXPECT_EQ(conn.pending_ready_count(), 0u);
      EXPECT_EQ(conn.txn_status(), status);
      const auto events = collector->events();
      ASSERT_EQ(events.size(), 1u);
      const std::string& error = std::get<std::string>(events[0].fields.at(2).second);
      EXPECT_NE(error.find(c.plan_error), std::string::npos) << error;
    }
    auto insert = rt::block_on(conn.describe(cases[0].sql));
    ASSERT_TRUE(insert) << insert.error().display();
    ASSERT_TRUE(insert->parameters && insert->parameters->as_left()->size() == 1);
    const auto* nn = (*insert->parameters->as_left())[0].pg_type().custom_record();
    ASSERT_NE(nn, nullptr);
    EXPECT_EQ((*nn)->name.view(), "nn");
    ASSERT_NE((*nn)->kind.domain_base(), nullptr);
    EXPECT_EQ(*(*nn)->kind.domain_base(), PgTypeInfo(PgType::Tag::Int4));

    auto next = rt::block_on(conn.describe(in_block ? "SELECT t.id, u.id FROM t LEFT JOIN t u ON u.v = t.v WHERE t.id > 0"
                                                    : "SELECT t.id, u.id FROM t LEFT JOIN t u ON u.v = t.v"));
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(next->nullable, (Nullables{false, true}));
    EXPECT_EQ(conn.txn_status(), status);
    // The block is usable: the savepoint around the plan query took the failure with it.
    exec(conn, "SELECT count(*) FROM t");
    if (in_block) exec(conn, "COMMIT");
  }
  EXPECT_EQ(conn.txn_status(), TransactionStatus::Idle);
}

TEST(PgNullabilityLive, PlansNestedDeeperThanTheDefaultJsonBoundAreRead) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  PgConnection conn = connect_live(superuser_url(server));
  exec(conn, "CREATE TEMP TABLE t (id int4 PRIMARY KEY, v int4 NOT NULL)");
  // 80 left joins: a plan about 80 levels deep, JSON about 160 levels deep.
  std::string sql = "SELECT t0.v, t80.v AS last FROM t t0";
  for (int i = 1; i <= 80; ++i) sql += fmt::format(" LEFT JOIN t t{} ON t{}.id = t{}.v", i, i, i - 1);
  auto d = rt::block_on(conn.describe(sql));
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(d->nullable, (Nullables{false, true}));
}

}  // namespace
}  // namespace vorn::postgres
