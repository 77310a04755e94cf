// Statements, execution and describe against the throwaway server of tools/pg-test-server.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "connection/catalog_queries.h"
#include "testing/connection_access.h"
#include "testing/messages.h"
#include "testing/session.h"
#include "vorn/core/query.h"
#include "vorn/postgres/postgres.h"

namespace vorn::postgres {
namespace {

using namespace testing;

// Returns what the server itself lists as prepared, so a test can compare it with the client's
// cache. The listing goes through the same connection as a prepared statement of its own: it can
// appear in its own answer and can evict a cached text. On a failed query the test is marked
// failed and gets an empty list.
std::vector<std::string> prepared_statements(PgConnection& conn) {
  auto names = rt::block_on(query_scalar<Postgres, std::string>(
                                "SELECT name FROM pg_prepared_statements WHERE name <> ALL(ARRAY[$1]) ORDER BY name")
                                .bind(std::string_view("none"))
                                .fetch_all(conn));
  if (!names) ADD_FAILURE() << names.error().display();
  return names ? *names : std::vector<std::string>{};
}

// Reads the client's counter and sends nothing. Comparing two readings tells whether a named
// statement was prepared in between; the dereference relies on the next id being a numbered one.
std::uint32_t next_number(PgConnection& conn) { return *testing::inner(conn).next_statement.inner().number(); }

TEST(PgStatementsLive, CacheHitsSendNothingAndEvictionsCloseTheStatement) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  PgConnection conn = connect_live(superuser_url(server, "&statement-cache-capacity=2"));
  // These take the numbers 1 and 2 and fill both cache slots.
  for (std::string_view sql : {"SELECT 1", "SELECT 2"})
    ASSERT_TRUE(rt::block_on(conn.get_or_prepare(sql, {}, true, nullptr)));
  const std::uint32_t after_two = next_number(conn);
  // A cached text: no new statement number, and the socket saw nothing.
  auto again = rt::block_on(conn.get_or_prepare("SELECT 1", {}, true, nullptr));
  ASSERT_TRUE(again);
  // Number 1 is the id the first loop pass was given, so the hit returned the stored statement.
  EXPECT_EQ(again->first, StatementId::numbered(1));
  EXPECT_EQ(next_number(conn), after_two);
  // "SELECT 2" is now the least recently used; a third text evicts and closes it.
  ASSERT_TRUE(rt::block_on(conn.get_or_prepare("SELECT 3", {}, true, nullptr)));
  // This is the client's view of the eviction; the server's own list is checked below, since
  // dropping the entry without closing the statement would pass here.
  EXPECT_EQ(testing::inner(conn).statement_cache.len(), 2u);
  EXPECT_FALSE(testing::inner(conn).statement_cache.contains_key("SELECT 2"));
  // The query below takes the third slot, evicting "SELECT 1" and leaving itself and "SELECT 3".
  std::vector<std::string> open = prepared_statements(conn);
  EXPECT_EQ(open.size(), 2u) << fmt::format("{}", fmt::join(open, ","));
  // Statement number 2, "SELECT 2", carries this name on the server.
  EXPECT_EQ(std::count(open.begin(), open.end(), "vorn_s_2"), 0);
  // The exchanges that closed evicted statements must leave no ReadyForQuery owed, or a later
  // reader would take an old reply for its own.
  EXPECT_EQ(conn.pending_ready_count(), 0u);
}

TEST(PgStatementsLive, WithoutACacheEveryPersistentRequestPreparesAgain) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  PgConnection conn = connect_live(superuser_url(server, "&statement-cache-capacity=0"));
  auto a = rt::block_on(conn.get_or_prepare("SELECT 1", {}, true, nullptr));
  auto b = rt::block_on(conn.get_or_prepare("SELECT 1", {}, true, nullptr));
  ASSERT_TRUE(a && b);
  // The text is the same, but with a capacity of zero nothing is kept, so the second request gets
  // a number of its own.
  EXPECT_NE(a->first, b->first);
  // Non-persistent: the unnamed statement, the number unchanged.
  const std::uint32_t before = next_number(conn);
  auto unnamed = rt::block_on(conn.get_or_prepare("SELECT 2", {}, false, nullptr));
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->first, StatementId::unnamed());
  EXPECT_EQ(next_number(conn), before);
  // Both "SELECT 1" statements stay open, as no eviction closes them. The bound is a minimum
  // because the listing query may count itself.
  EXPECT_GE(prepared_statements(conn).size(), 2u);
}

TEST(PgStatementsLive, MetadataOfPreparedStatements) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  PgConnection conn = connect_live(superuser_url(server));
  exec(conn, "CREATE TEMP TABLE t (id int4 PRIMARY KEY, name text)");
  // No result columns: NoData.
  auto insert = rt::block_on(conn.describe("INSERT INTO t (id, name) VALUES ($1, $2)"));
  ASSERT_TRUE(insert) << insert.error().display();
  EXPECT_TRUE(insert->columns.empty());
  EXPECT_TRUE(insert->nullable.empty());
  ASSERT_TRUE(insert->parameters && insert->parameters->is_left());
  // The types come from the target columns: $1 goes into id, $2 into name.
  EXPECT_EQ(*insert->parameters->as_left(), (std::vector<PgTypeInfo>{PgType::Tag::Int4, PgType::Tag::Text}));
  // No parameters: present and empty; duplicate names index the later column.
  auto select = rt::block_on(conn.describe("SELECT id, name, id AS name FROM t"));
  ASSERT_TRUE(select) << select.error().display();
  ASSERT_TRUE(select->parameters);
  EXPECT_TRUE(select->parameters->as_left()->empty());
  ASSERT_EQ(select->columns.size(), 3u);
  // A plain column reference carries its table and attribute number, which the nullability lookup
  // uses as its key; id is attribute 1.
  EXPECT_TRUE(select->columns[0].table_oid().has_value());
  EXPECT_EQ(select->columns[0].attribute_number(), 1);
  // The primary key makes id NOT NULL, hence false. The third column is named "name" but is false
  // too, because the flag follows the origin of a column and not its alias.
  EXPECT_EQ(select->nullable, (std::vector<std::optional<bool>>{false, true, false}));
  auto prepared = rt::block_on(conn.get_or_prepare("SELECT id, name, id AS name FROM t", {}, true, nullptr));
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->second->column_index->at(UStr("name")), 2u);
  // Declared parameter types go into Parse.
  const PgTypeInfo declared[] = {PgType::Tag::Int8};
  // Left to itself the server would resolve a lone $1 to text, so Int8 in the metadata shows that
  // the declared type reached it.
  auto typed = rt::block_on(conn.prepare("SELECT $1", declared, nullptr, false));
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->second->parameters, (std::vector<PgTypeInfo>{PgType::Tag::Int8}));
}

TEST(PgStatementsLive, ServerErrorsLeaveTheSessionUsable) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  PgConnection conn = connect_live(superuser_url(server));
  auto bad = rt::block_on(conn.describe("SELEC 1"));
  ASSERT_FALSE(bad);
  ASSERT_EQ(bad.error().kind(), Error::Kind::Database);
  EXPECT_NE(bad.error().display().find("syntax error"), std::string::npos) << bad.error().display();
  // The bound argument sends this through the extended protocol, where the syntax error answers
  // Parse and the messages after it are skipped by the server up to Sync.
  auto bound = rt::block_on(conn.fetch_optional(std::move(query<Postgres>("SELEC $1").bind(std::int32_t{1}))));
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().kind(), Error::Kind::Database);
  // Here the server reports no error: it starts a copy, which the executor refuses on its own
  // side. The copy's remaining replies are still unread when the error is returned.
  auto copy = rt::block_on(run_all(conn, "COPY (SELECT 1) TO STDOUT", std::nullopt));
  ASSERT_FALSE(copy);
  EXPECT_EQ(protocol_text(copy.error()), "execute: unexpected message: CopyOutResponse (vorn_postgres::connection::executor:367)");
  // Succeeds only if the leftovers of the copy are read past first; otherwise this query would
  // meet them in place of its own replies.
  auto ok = rt::block_on(query_scalar<Postgres, std::string>("SELECT $1::text").bind(std::int32_t{7}).fetch_one(conn));
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(*ok, "7");
  EXPECT_FALSE(conn.is_broken());
  EXPECT_EQ(conn.txn_status(), TransactionStatus::Idle);
}

TEST(PgExecutionLive, SimpleAndExtendedReplies) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  PgConnection conn = connect_live(superuser_url(server));
  // Simple protocol, two statements: text rows with each statement's own columns.
  auto two = rt::block_on(run_all(conn, "SELECT 1 AS a, 2 AS b; SELECT 'x' AS c", std::nullopt));
  ASSERT_TRUE(two) << two.error().display();
  // Each statement gives one row and then its completion: row, count, row, count.
  ASSERT_EQ(two->size(), 4u);
  const PgRow& first = *(*two)[0].as_right();
  EXPECT_EQ(first.format(), PgValueFormat::Text);
  EXPECT_EQ(first.len(), 2u);
  EXPECT_EQ((*two)[1].as_left()->rows_affected(), 1u);
  EXPECT_EQ((*two)[2].as_right()->columns()[0].name(), "c");
  // An empty text, simple and extended: nothing at all.
  auto empty = rt::block_on(run_all(conn, "", std::nullopt));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Arguments that are present but empty choose the extended protocol; std::nullopt above chose
  // the simple one.
  auto empty_extended = rt::block_on(run_all(conn, "", PgArguments{}));
  ASSERT_TRUE(empty_extended) << empty_extended.error().display();
  EXPECT_TRUE(empty_extended->empty());
  // Extended: binary rows with the statement's metadata; UPDATE gives its count.
  exec(conn, "CREATE TEMP TABLE n (v int4); INSERT INTO n SELECT generate_series(1, 3)");
  PgArguments args;
  ASSERT_TRUE(args.add(std::int32_t{1}));
  auto rows = rt::block_on(run_all(conn, "SELECT v::text FROM n WHERE v >= $1 ORDER BY v", std::move(args)));
  ASSERT_TRUE(rows) << rows.error().display();
  // The rows 1, 2 and 3, then the completion, so index 2 below is the last row.
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].as_right()->format(), PgValueFormat::Binary);
  EXPECT_EQ((*rows)[2].as_right()->try_get<std::string>(std::size_t{0}).value(), "3");
  auto updated = rt::block_on(drain(conn.fetch_many(query<Postgres>("UPDATE n SET v = v + 1"))));
  ASSERT_TRUE(updated);
  // Without RETURNING there is no row, just the completion. The table now holds 2, 3 and 4.
  ASSERT_EQ(updated->size(), 1u);
  EXPECT_EQ((*updated)[0].as_left()->rows_affected(), 3u);
  auto none = rt::block_on(conn.fetch_optional(query<Postgres>("UPDATE n SET v = v + 1")));
  ASSERT_TRUE(none);
  // The call succeeded and the optional inside is empty: no row is not an error here. This second
  // UPDATE leaves 3, 4 and 5, which is why the first row read below is "3".
  EXPECT_FALSE(*none);
  // fetch_optional reads the whole reply: the first of three rows, and nothing left owed.
  auto one = rt::block_on(query_scalar<Postgres, std::string>("SELECT v::text FROM n ORDER BY v").fetch_one(conn));
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, "3");
  EXPECT_EQ(conn.pending_ready_count(), 0u);
}

// A stream borrows the session's heap state: the handle that made it may move, and the
// moved-from handle be destroyed, before the stream is read.
TEST(PgExecutionLive, StreamOutlivesTheMovedFromHandle) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  // Held by pointer so that the handle can be destroyed while the stream made from it is still
  // unread.
  auto first = std::make_unique<PgConnection>(connect_live(superuser_url(server)));
  TryAsyncStream<PgStep> stream = first->fetch_many(query<Postgres>("SELECT 1 UNION ALL SELECT 2"));
  PgConnection moved = std::move(*first);
  first.reset();
  auto steps = rt::block_on(drain(std::move(stream)));
  ASSERT_TRUE(steps) << steps.error().display();
  // Two rows and the completion, which counts both.
  ASSERT_EQ(steps->size(), 3u);
  EXPECT_EQ((*steps)[2].as_left()->rows_affected(), 2u);
  // The new handle sees the account the stream settled, as both work on the same session.
  EXPECT_EQ(moved.pending_ready_count(), 0u);
}

TEST(PgExecutionLive, AtMost65535Arguments) {
  VORN_REQUIRE_LIVE_SERVER(server, "VORN_TEST_PG_");
  PgConnection conn = connect_live(superuser_url(server));
  // Both sides of the limit: the protocol's parameter count has 16 bits, so 65535 is the largest
  // that fits.
  for (std::size_t count : {65535u, 65536u}) {
    PgArguments args;
    for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(args.add(static_cast<std::int32_t>(i)));
    // The text names just the last parameter. Values count from 0 and parameters from 1, so $65535
    // holds 65534.
    auto got = rt::block_on(run_all(conn, fmt::format("SELECT ${}::int4::text", count), std::move(args)));
    if (count == 65535) {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ((*got)[0].as_right()->try_get<std::string>(std::size_t{0}).value(), "65534");
    } else {
      ASSERT_FALSE(got);
      // The refusal is a protocol error raised by the client, not a database error from the
      // server.
      EXPECT_EQ(protocol_text(got.error()),
                "PgConnection::run(): too many arguments for query: 65536 (vorn_postgres::connection::executor:220)");
    }
  }
  // Going over the limit must not cost the session.
  EXPECT_FALSE(conn.is_broken());
}

}  // namespace
}  // namespace vorn::postgres
