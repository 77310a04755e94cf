/*
 * Checks how a query carries its text and binds to an executor, and how the fetch methods turn the
 * reply back into typed values. A test queues replies on a ScriptExecutor, one list of events per
 * run, then drives a fetch to its end and compares the result. The executor's records show the
 * other side: runs holds what arrived, events_sent how far the reply was read, and live_producers
 * whether a reply is still being produced. A few tests skip the executor and inspect the Query
 * directly.
 */
#include "vorn/core/query.h"

#include <gtest/gtest.h>

#include "testing/fake_executor.h"
#include "vorn/core/runtime.h"

namespace vorn::testing {
namespace {

using Pair = std::tuple<std::int64_t, std::string>;

// Both columns are given as text, so a test can pass n = "x" to get a column that is declared
// INTEGER but fails when its value is parsed.
ScriptRow pair_row(std::string n, std::string text) { return script_row({{"INTEGER", n}, {"TEXT", text}}); }

// Blocks until the task is done, so a test body can stay an ordinary function and use assertions
// that return early.
template <class T>
T run(Task<T> task) {
  return rt::block_on(std::move(task));
}

TEST(QueryBind, TheFirstFailingArgumentIsReportedAndLaterOnesAreNeverEncoded) {
  ScriptExecutor conn;
  // The counter is static and shared between tests, so only the difference from here on means
  // anything.
  int before = ScriptArguments::encoded;
  auto q = query_as<ScriptDb, Pair>("SELECT $1, $2, $3")
               .bind(std::int64_t{1})
               .bind(Poison{"out of range"})
               .bind(std::int64_t{3});
  // The attempt on the failing value counts too: 1 is encoded, Poison is tried, and 3 is skipped,
  // which makes 2.
  EXPECT_EQ(ScriptArguments::encoded - before, 2);
  auto rows = run(std::move(q).fetch_all(conn));
  ASSERT_FALSE(rows);
  ASSERT_EQ(rows.error().kind(), Error::Kind::Encode);
  EXPECT_EQ(rows.error().display(), "error occurred while encoding a value: Encoding argument $2 failed: out of range");
  EXPECT_TRUE(conn.runs.empty());  // nothing reached the database

  // fetch_one reports the same stored error through fetch_optional.
  auto one = run(query_as<ScriptDb, Pair>("SELECT $1").bind(Poison{"bad"}).fetch_one(conn));
  EXPECT_EQ(one.error().display(), "error occurred while encoding a value: Encoding argument $1 failed: bad");
  EXPECT_TRUE(conn.runs.empty());
}

TEST(QueryBind, ArgumentsReachTheExecutorInOrderAndAQueryWithoutBindsStillCarriesThem) {
  ScriptExecutor conn;
  // One reply for each of the two runs below; a summary without rows is enough for fetch_all to
  // succeed.
  conn.replies.push_back({ScriptQueryResult{0}});
  conn.replies.push_back({ScriptQueryResult{0}});
  ASSERT_TRUE(run(query_scalar<ScriptDb, std::int64_t>("SELECT $1, $2")
                      .bind(std::int64_t{7})
                      .bind(std::optional<std::string>())
                      .fetch_all(conn)));
  ASSERT_TRUE(run(query_as<ScriptDb, Pair>("SELECT 1").fetch_all(conn)));
  ASSERT_EQ(conn.runs.size(), 2u);
  EXPECT_EQ(conn.runs[0].sql, "SELECT $1, $2");
  ASSERT_TRUE(conn.runs[0].arguments);
  // A null bind is recorded as an empty optional and not dropped, so $2 keeps its place.
  EXPECT_EQ(conn.runs[0].arguments->values, (std::vector<std::optional<std::string>>{"7", std::nullopt}));
  EXPECT_TRUE(conn.runs[0].persistent);
  ASSERT_TRUE(conn.runs[1].arguments);  // present and empty
  EXPECT_EQ(conn.runs[1].arguments->len(), 0u);
  EXPECT_TRUE(conn.runs[1].persistent);
}

TEST(QueryExecute, TakeArgumentsMovesThemOutOnce) {
  Query<ScriptDb> q("SELECT $1");
  q.bind(std::string("x"));
  EXPECT_EQ(q.sql(), "SELECT $1");
  EXPECT_EQ(q.statement(), nullptr);
  // There are two layers to test: the outer one says the call succeeded, the inner one whether the
  // arguments are still there. A second take succeeds but finds nothing.
  auto first = q.take_arguments();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->len(), 1u);
  auto second = q.take_arguments();
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  // A bind after the arguments were taken does nothing.
  q.bind(std::string("y"));
  EXPECT_FALSE(*q.take_arguments());
}

TEST(QueryExecute, TheStatementFormReadsThePreparedStatementsText) {
  ScriptStatement prepared{"SELECT $1 FROM prepared"};
  Query<ScriptDb> q(prepared);
  EXPECT_EQ(q.sql(), "SELECT $1 FROM prepared");
  // The query points at the caller's statement and not at a copy, so the statement has to outlive
  // it. A query made from plain text returns null here.
  EXPECT_EQ(q.statement(), &prepared);
  EXPECT_TRUE(q.persistent());
  EXPECT_EQ((*q.take_arguments())->len(), 0u);
}

TEST(QueryFetch, FetchOneMapsTheFirstRowAfterTheExecutorReadTheWholeReply) {
  ScriptExecutor conn;
  conn.replies.push_back({pair_row("1", "a"), pair_row("2", "b"), ScriptQueryResult{2}});
  auto one = run(query_as<ScriptDb, Pair>("SELECT n, t").fetch_one(conn));
  ASSERT_TRUE(one) << one.error().display();
  EXPECT_EQ(*one, Pair(1, "a"));
  // Two rows and the summary make 3: the first row is the result, yet the reply is read to its end
  // and the row "b" is discarded. The zero below shows that the producer is gone as well.
  EXPECT_EQ(conn.events_sent, 3);
  EXPECT_EQ(conn.live_producers, 0);
}

TEST(QueryFetch, NoRowIsNoneForFetchOptionalAndRowNotFoundForFetchOne) {
  ScriptExecutor conn;
  conn.replies.push_back({ScriptQueryResult{0}});
  conn.replies.push_back({ScriptQueryResult{0}});
  // A reply with no events at all, not even a summary, must also end as RowNotFound.
  conn.replies.push_back({});
  auto optional = run(query_as<ScriptDb, Pair>("SELECT").fetch_optional(conn));
  // Finding no row is a success with an empty value here; fetch_one turns the same outcome into an
  // error.
  ASSERT_TRUE(optional);
  EXPECT_FALSE(*optional);
  auto one = run(query_as<ScriptDb, Pair>("SELECT").fetch_one(conn));
  EXPECT_EQ(one.error().kind(), Error::Kind::RowNotFound);
  EXPECT_EQ(one.error().display(), "no rows returned by a query that expected to return at least one row");
  auto scalar = run(query_scalar<ScriptDb, std::int64_t>("SELECT").fetch_one(conn));
  EXPECT_EQ(scalar.error().kind(), Error::Kind::RowNotFound);
}

TEST(QueryFetch, FetchAllCollectsRowsAcrossSummariesAndWaits) {
  ScriptExecutor conn;
  // A summary in the middle does not end the collection, and each Pause makes the fetch wait
  // partway through the reply. Rows from before and after both must land in one vector, in order.
  conn.replies.push_back({pair_row("1", "a"), Pause{}, ScriptQueryResult{1}, pair_row("2", "b"), Pause{},
                          pair_row("3", "c"), ScriptQueryResult{2}});
  auto rows = run(query_as<ScriptDb, Pair>("SELECT n, t").fetch_all(conn));
  ASSERT_TRUE(rows) << rows.error().display();
  EXPECT_EQ(*rows, (std::vector<Pair>{{1, "a"}, {2, "b"}, {3, "c"}}));
  EXPECT_EQ(conn.live_producers, 0);
}

TEST(QueryFetch, FetchAllStopsAtTheFirstErrorWithoutReadingTheRest) {
  struct Case {
    const char* name;
    std::vector<ScriptEvent> reply;
    std::string error;
    int events_read;
  };
  std::vector<Case> cases;
  // The second row fails on "x", so 2 events are read, and the good third row and the summary are
  // never asked for.
  cases.push_back({"mapping failure",
                   {pair_row("1", "a"), pair_row("x", "b"), pair_row("3", "c"), ScriptQueryResult{3}},
                   "error occurred while decoding column 0: invalid digit found in string", 2});
  cases.push_back({"database error",
                   {pair_row("1", "a"), Error(Error::Protocol{"server went away"}), pair_row("3", "c")},
                   "encountered unexpected or invalid data: server went away", 2});
  // The text "1" would parse as an integer, but the declared column type is checked first, so this
  // fails on the very first row.
  cases.push_back({"incompatible column",
                   {script_row({{"TEXT", "1"}, {"TEXT", "a"}})},
                   "error occurred while decoding column 0: mismatched types; Rust type `i64` (as SQL type `INTEGER`) "
                   "is not compatible with SQL type `TEXT`",
                   1});
  for (Case& c : cases) {
    ScriptExecutor conn;
    conn.replies.push_back(c.reply);
    auto rows = run(query_as<ScriptDb, Pair>("SELECT n, t").fetch_all(conn));
    ASSERT_FALSE(rows) << c.name;
    EXPECT_EQ(rows.error().display(), c.error) << c.name;
    // Exact equality proves that reading stopped at the error. The live_producers check after it
    // shows that a reply abandoned halfway is still cleaned up.
    EXPECT_EQ(conn.events_sent, c.events_read) << c.name;
    EXPECT_EQ(conn.live_producers, 0) << c.name;
  }
}

TEST(QueryFetch, FetchManyDeliversRecordsThenTheSummaryAndGoesOnAfterAMappingError) {
  ScriptExecutor conn;
  conn.replies.push_back({pair_row("1", "a"), pair_row("x", "b"), pair_row("3", "c"), ScriptQueryResult{3}});
  auto seen = run([](ScriptExecutor& c) -> Task<std::vector<std::string>> {
    auto stream = query_as<ScriptDb, Pair>("SELECT n, t").fetch_many(c);
    std::vector<std::string> out;
    // Each item has three layers: an empty optional ends the stream, the result inside holds a row
    // or an error, and a good result is either a summary on the left or a record on the right.
    while (auto item = co_await stream.next()) {
      if (!*item)
        out.push_back("error: " + item->error().display());
      else if (auto* summary = (*item)->as_left())
        out.push_back("summary " + std::to_string(summary->rows_affected));
      else
        out.push_back("record " + std::get<1>(*(*item)->as_right()));
    }
    co_return out;
  }(conn));
  // Unlike fetch_all, the stream goes on after the bad row "x": "record c" and the summary still
  // arrive.
  EXPECT_EQ(seen, (std::vector<std::string>{"record a",
                                            "error: error occurred while decoding column 0: invalid digit found in string",
                                            "record c", "summary 3"}));
}

TEST(QueryFetch, ChainsFromConstructionToFetchInOneAwait) {
  ScriptExecutor conn;
  conn.replies.push_back({pair_row("4", "d")});
  conn.replies.push_back({script_row({{"TEXT", "e"}})});
  auto both = run([](ScriptExecutor& c) -> Task<Result<std::pair<Pair, std::string>>> {
    // The query is a temporary inside the awaited expression, so its text and binds must stay
    // usable until the fetch has finished.
    VORN_CO_TRY(Pair pair, co_await query_as<ScriptDb, Pair>("SELECT $1, $2")
                               .bind(std::int64_t{4})
                               .bind(std::string("d"))
                               .fetch_one(c));
    VORN_CO_TRY(std::string text, co_await query_scalar<ScriptDb, std::string>("SELECT $1").bind(std::string("e")).fetch_one(c));
    co_return std::pair(pair, text);
  }(conn));
  ASSERT_TRUE(both) << both.error().display();
  EXPECT_EQ(both->first, Pair(4, "d"));
  EXPECT_EQ(both->second, "e");
  EXPECT_EQ(conn.runs[0].arguments->values, (std::vector<std::optional<std::string>>{"4", "d"}));
}

TEST(QueryFetch, FetchDropsSummaries) {
  ScriptExecutor conn;
  // One summary before the row and one after it, so that dropping is tested at both ends of the
  // stream.
  conn.replies.push_back({ScriptQueryResult{0}, pair_row("1", "a"), ScriptQueryResult{1}});
  auto seen = run([](ScriptExecutor& c) -> Task<std::vector<Pair>> {
    auto stream = query_as<ScriptDb, Pair>("SELECT n, t").fetch(c);
    std::vector<Pair> out;
    while (auto item = co_await stream.next()) out.push_back(**item);
    co_return out;
  }(conn));
  EXPECT_EQ(seen, (std::vector<Pair>{{1, "a"}}));
}

TEST(QueryScalar, ReadsTheOnlyColumnOfEachRow) {
  ScriptExecutor conn;
  // Replies are used up in the order they are queued: the empty one gives an empty vector, the
  // second gives three flags with the NULL column as an empty optional, and the third serves
  // fetch_one.
  conn.replies.push_back({});
  conn.replies.push_back({script_row({{"BOOL", "t"}}), script_row({{"NULL", std::nullopt}}),
                          script_row({{"BOOL", "f"}}), ScriptQueryResult{3}});
  conn.replies.push_back({script_row({{"TEXT", "labels"}}), script_row({{"TEXT", "more"}})});
  auto none = run(query_scalar<ScriptDb, std::optional<bool>>("SELECT").fetch_all(conn));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto flags = run(query_scalar<ScriptDb, std::optional<bool>>("SELECT").fetch_all(conn));
  ASSERT_TRUE(flags);
  EXPECT_EQ(*flags, (std::vector<std::optional<bool>>{true, std::nullopt, false}));
  auto first = run(query_scalar<ScriptDb, std::string>("SELECT").bind(std::int64_t{5}).fetch_one(conn));
  ASSERT_TRUE(first);
  // The second row, "more", is ignored; extra rows are not an error for fetch_one.
  EXPECT_EQ(*first, "labels");
}

}  // namespace
}  // namespace vorn::testing
