// Catalog type resolution and the statement cache over a scripted peer: what is sent, and a
// hostile catalog whose types nest forever or contain themselves.

#include <gtest/gtest.h>


#include "connection/catalog_queries.h"
#include "testing/connection_access.h"
#include "testing/fake_server.h"
#include "testing/messages.h"
#include "testing/log_capture.h"
#include "vorn/postgres/connection.h"

namespace vorn::postgres {
namespace {

using namespace testing;

std::string u16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The describe reply to the type query's Parse, Describe and Sync.
std::vector<std::uint8_t> type_query_described() {
  std::string fields = u16(6);
  const std::pair<const char*, std::uint32_t> columns[] = {{"oid", 25},     {"typtype", 18},  {"typcategory", 18},
                                                           {"typrelid", 26}, {"typelem", 26}, {"typbasetype", 26}};
  for (auto [name, oid] : columns)
    fields += std::string(name) + '\0' + u32(0) + u16(0) + u32(oid) + u16(0xffff) + u32(0xffffffff) + u16(1);
  return concat({backend('1', ""), backend('t', u16(1) + u32(26)), backend('T', fields), ready('I')});
}

struct TypeRow {
  std::string name;
  char typtype, category;
  std::uint32_t relid, elem, base;
};

// The reply to Bind, Execute, Close and Sync of the type query: one row in binary format.
std::vector<std::uint8_t> type_row(const TypeRow& r) {
  std::string body = u16(6) + u32(static_cast<std::uint32_t>(r.name.size())) + r.name;
  body += u32(1) + std::string(1, r.typtype) + u32(1) + std::string(1, r.category);
  for (std::uint32_t v : {r.relid, r.elem, r.base}) body += u32(4) + u32(v);
  return concat({backend('2', ""), backend('D', body), backend('C', std::string("SELECT 1\0", 9)), backend('3', ""),
                 ready('I')});
}

class CatalogScriptTest : public ::testing::Test {
 protected:
  PgConnection open(std::vector<Step> script) {
    asio::local::stream_protocol::socket client(rt::io_context());
    received_ = play_peer(client, std::move(script));
    PgStream stream(net::BufferedSocket(net::BoxedSocket::of(net::UnixStream(std::move(client)))));
    return PgConnection(std::make_unique<PgConnectionInner>(std::move(stream), 100, TransactionStatus::Idle, LogSettings{}));
  }
  // The script that answers the given type rows to successive lookups.
  static std::vector<Step> serve(const std::vector<TypeRow>& rows) {
    std::vector<Step> script{Step::read_message(), Step::read_message(), Step::read_message(),
                             Step::write(type_query_described())};
    for (const TypeRow& row : rows) {
      for (int i = 0; i < 4; ++i) script.push_back(Step::read_message());
      script.push_back(Step::write(type_row(row)));
    }
    return script;
  }

  std::shared_ptr<Step::Received> received_;
};

TEST_F(CatalogScriptTest, HostileCatalogFailsWithAProtocolErrorInsteadOfRecursingForever) {
  std::vector<TypeRow> chain;
  for (std::uint32_t i = 0; i < kMaxTypeDepth; ++i) chain.push_back({"t" + std::to_string(i), 'b', 'A', 0, 90001 + i, 0});
  struct Case {
    std::string name;
    std::vector<TypeRow> rows;
    std::string error;
  };
  const Case cases[] = {
      {"an array of itself", {{"selfish[]", 'b', 'A', 0, 90000, 0}},
       "the catalog type with OID 90000 contains itself through its element, base, subtype or field types"},
      {"a domain over an array of that domain",
       {{"d", 'd', 'N', 0, 0, 90001}, {"d[]", 'b', 'A', 0, 90000, 0}},
       "the catalog type with OID 90000 contains itself through its element, base, subtype or field types"},
      {"an endless chain of arrays", chain, "catalog types nested deeper than 64 levels (at the type with OID 90064)"},
  };
  for (const Case& c : cases) {
    PgConnection conn = open(serve(c.rows));
    auto got = run_on<Result<PgTypeInfo>>([&] { return conn.maybe_fetch_type_info_by_oid(Oid(90000), true); });
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(protocol_text(got.error()), c.error) << c.name;
    // Nothing half-resolved stays behind, and the session is idle again.
    EXPECT_TRUE(testing::inner(conn).types.type_info_by_oid().empty()) << c.name;
    EXPECT_TRUE(testing::inner(conn).types.resolving().empty()) << c.name;
    EXPECT_EQ(conn.pending_ready_count(), 0u) << c.name;
    EXPECT_FALSE(conn.is_broken()) << c.name;
  }
}

TEST_F(CatalogScriptTest, TypeQueryIsPreparedOnceAndCachesInnermostFirst) {
  PgConnection conn = open(serve({{"mood[]", 'b', 'A', 0, 90001, 0}, {"mood", 'e', 'X', 0, 0, 0}}));
  // The element's category is not 'E', so it is Simple and needs no label query.
  auto got = run_on<Result<PgTypeInfo>>([&] { return conn.maybe_fetch_type_info_by_oid(Oid(90000), true); });
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->pg_type().name(), "mood[]");
  ASSERT_NE(got->kind().array_element(), nullptr);
  EXPECT_EQ(got->kind().array_element()->pg_type().name(), "mood");
  EXPECT_EQ(got->kind().array_element()->kind().tag(), PgTypeKind::Tag::Simple);
  // Parse carries the exact text of the type query; the second lookup only binds.
  ASSERT_GE(received_->size(), 1u);
  const std::string parse((*received_)[0].begin(), (*received_)[0].end());
  EXPECT_NE(parse.find(std::string(catalog::kTypeQuery) + '\0'), std::string::npos);
  EXPECT_EQ(received_->size(), 3u + 4u + 4u);
  EXPECT_EQ(testing::inner(conn).types.type_info_by_oid().size(), 2u);
  EXPECT_EQ(testing::inner(conn).types.type_oid_by_name().at(UStr("mood")), Oid(90001));
  // Cached now: no I/O at all (the peer has hung up).
  auto cached = run_on<Result<PgTypeInfo>>([&] { return conn.maybe_fetch_type_info_by_oid(Oid(90000), true); });
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, *got);
  // Without fetching, an unknown OID is a placeholder that is not cached.
  auto placeholder = run_on<Result<PgTypeInfo>>([&] { return conn.maybe_fetch_type_info_by_oid(Oid(5), false); });
  ASSERT_TRUE(placeholder);
  EXPECT_TRUE(placeholder->pg_type().is_declare_with_oid());
  EXPECT_EQ(testing::inner(conn).types.type_info_by_oid().size(), 2u);
}

TEST_F(CatalogScriptTest, StatementCacheHitSendsNothing) {
  // The peer would answer garbage to anything sent.
  PgConnection conn = open({Step::write(raw("garbage"))});
  auto metadata = std::make_shared<const PgStatementMetadata>();
  testing::inner(conn).statement_cache.insert("SELECT 1", PgPrepared(StatementId::numbered(7), metadata));
  auto got = run_on<Result<PgPrepared>>([&] { return conn.get_or_prepare("SELECT 1", {}, false, nullptr); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, StatementId::numbered(7));
  EXPECT_EQ(got->second, metadata);
  EXPECT_TRUE(testing::inner(conn).stream.socket().write_buffer_mut().is_empty());
  EXPECT_EQ(testing::inner(conn).next_statement, StatementId::numbered(1));
  EXPECT_TRUE(received_->empty());
}

TEST_F(CatalogScriptTest, UnexpectedRepliesToPrepareAndClose) {
  // A DataRow where a RowDescription or NoData belongs.
  PgConnection conn = open({Step::read_message(), Step::read_message(), Step::read_message(),
                            Step::write(concat({backend('1', ""), backend('t', u16(0)), backend('D', u16(0)), ready('I')}))});
  auto got = run_on<Result<PgPrepared>>([&] { return conn.prepare("SELECT", {}, nullptr, true); });
  ASSERT_FALSE(got);
  EXPECT_EQ(protocol_text(got.error()),
            "expecting RowDescription or NoData but received DataRow (vorn_postgres::connection::executor:119)");
  PgConnection closing = open({Step::write(concat({backend('s', ""), backend('n', "")}))});
  auto closed = run_on<Result<void>>([&] { return closing.wait_for_close_complete(1); });
  ASSERT_FALSE(closed);
  EXPECT_EQ(protocol_text(closed.error()),
            "expecting PortalSuspended or CloseComplete but received NoData (vorn_postgres::connection::executor:146)");
}

TEST_F(CatalogScriptTest, NullabilityAsksNothingWithoutColumnsOrWithTooManyOfThem) {
  log::IsolatedFacades isolated;
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace, "vorn_postgres::connection::describe");
  trace::DefaultGuard guard(collector);
  PgConnection conn = open({Step::write(raw("garbage"))});
  for (std::size_t count : {0u, 21846u}) {
    PgStatementMetadata metadata;
    for (std::size_t i = 0; i < count; ++i) metadata.columns.emplace_back(i, UStr("c"), PgTypeInfo(PgType::Tag::Int4));
    auto got = run_on<Result<std::vector<std::optional<bool>>>>(
        [&] { return conn.get_nullable_for_columns(StatementId::numbered(3), metadata); });
    ASSERT_TRUE(got) << count;
    EXPECT_TRUE(got->empty()) << count;
  }
  EXPECT_TRUE(received_->empty());
  EXPECT_TRUE(testing::inner(conn).stream.socket().write_buffer_mut().is_empty());
  const auto events = collector->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Debug);
  ASSERT_EQ(events[0].fields.size(), 3u);
  EXPECT_EQ(events[0].fields[1].first, "stmt_id");
  const auto* columns = std::get_if<std::uint64_t>(&events[0].fields[2].second);
  ASSERT_NE(columns, nullptr);
  EXPECT_EQ(*columns, 21846u);
}

// The reply to Parse, Describe and Sync of the table columns query: one text parameter, the
// columns attrelid, attnum and attnotnull.
std::vector<std::uint8_t> table_query_described() {
  std::string fields = u16(3);
  const std::pair<const char*, std::uint32_t> columns[] = {{"attrelid", 26}, {"attnum", 21}, {"attnotnull", 16}};
  for (auto [name, oid] : columns)
    fields += std::string(name) + '\0' + u32(1249) + u16(1) + u32(oid) + u16(4) + u32(0xffffffff) + u16(1);
  return concat({backend('1', ""), backend('t', u16(1) + u32(25)), backend('T', fields), ready('I')});
}

struct AttributeRow {
  std::uint32_t table;
  std::uint16_t number;
  bool not_null;
};

// The reply to Bind, Execute, Close and Sync of the table columns query, in binary format.
std::vector<std::uint8_t> table_rows(std::initializer_list<AttributeRow> rows) {
  std::vector<std::uint8_t> out = backend('2', "");
  for (const AttributeRow& r : rows) {
    const auto row = backend('D', u16(3) + u32(4) + u32(r.table) + u32(2) + u16(r.number) + u32(1) +
                                      std::string(1, r.not_null ? '\x01' : '\x00'));
    out.insert(out.end(), row.begin(), row.end());
  }
  return concat({out, backend('C', "SELECT " + std::to_string(rows.size()) + '\0'), backend('3', ""), ready('I')});
}

// A statement already prepared: the plan query goes out alone, then the table of its column,
// new to the session, is asked (Parse, Describe, Sync; then Bind, Execute, Close, Sync). When
// the EXPLAIN fails: the catalog's answer stands, the failure is logged at Debug, and the
// session owes nothing afterwards.
TEST_F(CatalogScriptTest, FailedExplainLeavesTheCatalogAnswerAndTheSessionInStep) {
  std::vector<Step> script{Step::read_message(),
                           Step::write(concat({response('E', "ERROR", "26000", "prepared statement \"vorn_s_3\" does not exist"),
                                               ready('I')})),
                           Step::read_message(), Step::read_message(), Step::read_message(),
                           Step::write(table_query_described())};
  for (int i = 0; i < 4; ++i) script.push_back(Step::read_message());
  script.push_back(Step::write(table_rows({{16385, 1, false}, {16385, 2, true}, {16385, 65535, true}})));
  log::IsolatedFacades isolated;
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace, "vorn_postgres::connection::describe");
  trace::DefaultGuard guard(collector);
  PgConnection conn = open(std::move(script));
  PgStatementMetadata metadata;
  metadata.columns.emplace_back(0, UStr("x"), PgTypeInfo(PgType::Tag::Int4), Oid(16385), std::int16_t{1});
  metadata.columns.emplace_back(1, UStr("y"), PgTypeInfo(PgType::Tag::Int4), Oid(16385), std::int16_t{2});
  metadata.columns.emplace_back(2, UStr("ctid"), PgTypeInfo(PgType::Tag::Int4), Oid(16385), std::int16_t{-1});
  metadata.columns.emplace_back(3, UStr("gone"), PgTypeInfo(PgType::Tag::Int4), Oid(16385), std::int16_t{3});
  metadata.columns.emplace_back(4, UStr("n"), PgTypeInfo(PgType::Tag::Int4));
  auto got = run_on<Result<std::vector<std::optional<bool>>>>(
      [&] { return conn.get_nullable_for_columns(StatementId::numbered(3), metadata); });
  ASSERT_TRUE(got) << got.error().display();
  // attnotnull false, true, a system column (attnum -1), an attribute the catalog did not list,
  // a computed column.
  EXPECT_EQ(*got, (std::vector<std::optional<bool>>{true, false, false, std::nullopt, std::nullopt}));
  const auto events = collector->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Debug);
  ASSERT_EQ(events[0].fields.size(), 3u);
  EXPECT_EQ(events[0].fields[1].first, "stmt_id");
  EXPECT_EQ(std::get<trace::DebugValue>(events[0].fields[1].second).text, "StatementId(IdInner(Some(3)))");
  EXPECT_EQ(events[0].fields[2].first, "error");
  EXPECT_EQ(std::get<std::string>(events[0].fields[2].second),
            "error returned from database: prepared statement \"vorn_s_3\" does not exist");
  EXPECT_EQ(conn.pending_ready_count(), 0u);
  EXPECT_EQ(conn.txn_status(), TransactionStatus::Idle);
  ASSERT_EQ(received_->size(), 8u);
  const std::vector<std::uint8_t>& plan_query = (*received_)[0];
  ASSERT_EQ(plan_query.at(0), 'Q');
  EXPECT_EQ(std::string(plan_query.begin() + 5, plan_query.end()),
            std::string("SET LOCAL plan_cache_mode = force_generic_plan; EXPLAIN (VERBOSE, COSTS OFF, FORMAT JSON) EXECUTE vorn_s_3") +
                '\0');
  const std::string parse((*received_)[1].begin(), (*received_)[1].end());
  EXPECT_NE(parse.find(std::string(catalog::kTableColumnsQuery) + '\0'), std::string::npos);
  const std::string bind((*received_)[4].begin(), (*received_)[4].end());
  EXPECT_NE(bind.find(u32(7) + "{16385}"), std::string::npos);
  EXPECT_EQ((*received_)[7].at(0), 'S');
  // The table is known now, the attribute it lacks included: no catalog query, no I/O.
  EXPECT_TRUE(testing::inner(conn).table_columns.contains(Oid(16385)));
  EXPECT_EQ(testing::inner(conn).table_columns.nullable(metadata.columns), *got);
}

// A catalog query that fails is the describe's error, with its text; the session stays usable.
TEST_F(CatalogScriptTest, FailedTableColumnsQueryFailsTheNullability) {
  PgConnection conn = open({Step::read_message(), Step::write(concat({backend('I', ""), ready('I')})), Step::read_message(),
                            Step::read_message(), Step::read_message(),
                            Step::write(concat({response('E', "ERROR", "42501", "permission denied for table pg_attribute"),
                                                ready('I')}))});
  PgStatementMetadata metadata;
  metadata.columns.emplace_back(0, UStr("x"), PgTypeInfo(PgType::Tag::Int4), Oid(16385), std::int16_t{1});
  auto got = run_on<Result<std::vector<std::optional<bool>>>>(
      [&] { return conn.get_nullable_for_columns(StatementId::numbered(3), metadata); });
  ASSERT_FALSE(got);
  EXPECT_EQ(protocol_text(got.error()),
            "error from nullables query: error returned from database: permission denied for table pg_attribute; query: "
            "\"SELECT attrelid, attnum, attnotnull FROM pg_catalog.pg_attribute WHERE attrelid = ANY ($1::text::oid[])\" "
            "(vorn_postgres::connection::describe:492)");
  EXPECT_FALSE(conn.is_broken());
  EXPECT_FALSE(testing::inner(conn).table_columns.contains(Oid(16385)));
}


// A describe of two columns over a left join, `SELECT a.x, b.y ... WHERE a.id = $1`, outside a
// transaction block, with the table columns query prepared already; warm: with both tables
// known to the session.
class PlannedDescribeTest : public CatalogScriptTest {
 protected:
  static std::string field(const char* name, std::uint32_t table, std::uint16_t attribute, std::uint32_t type) {
    return std::string(name) + '\0' + u32(table) + u16(attribute) + u32(type) + u16(4) + u32(0xffffffff) + u16(0);
  }
  // ParseComplete, ParameterDescription of `parameters` int4s, the two columns, ReadyForQuery.
  static std::vector<std::uint8_t> described(std::uint16_t parameters) {
    std::string types = u16(parameters);
    for (std::uint16_t i = 0; i < parameters; ++i) types += u32(23);
    return concat({backend('1', ""), backend('t', types),
                   backend('T', u16(2) + field("x", 16385, 2, 23) + field("y", 16390, 3, 23)), ready('I')});
  }
  // The generic plan: a left join whose inner side gives `b.y`.
  static std::vector<std::uint8_t> plan_replies() {
    const std::string plan =
        R"([{"Plan": {"Node Type": "Hash Join", "Join Type": "Left", "Output": ["a.x", "b.y"], "Plans": [)"
        R"({"Node Type": "Seq Scan", "Parent Relationship": "Outer", "Output": ["a.x", "a.id"]},)"
        R"({"Node Type": "Hash", "Parent Relationship": "Inner", "Output": ["b.y", "b.a_id"]}]}}])";
    return concat({backend('T', u16(1) + field("QUERY PLAN", 0, 0, 114)),
                   backend('D', u16(1) + u32(static_cast<std::uint32_t>(plan.size())) + plan),
                   backend('C', std::string("EXPLAIN\0", 8)), ready('I')});
  }
  // Both columns NOT NULL in the catalog, among other attributes.
  static std::vector<std::uint8_t> catalog_replies() {
    return table_rows({{16385, 1, true}, {16385, 2, true}, {16390, 1, true}, {16390, 3, true}});
  }
  static std::vector<Step> reads(int n) { return std::vector<Step>(static_cast<std::size_t>(n), Step::read_message()); }
  static std::vector<Step> script(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  PgConnection open_prepared(std::vector<Step> steps) {
    PgConnection conn = open(std::move(steps));
    auto catalog = std::make_shared<PgStatementMetadata>();
    catalog->parameters = {PgTypeInfo(PgType::Tag::Text)};
    catalog->columns.emplace_back(0, UStr("attrelid"), PgTypeInfo(PgType::Tag::Oid));
    catalog->columns.emplace_back(1, UStr("attnum"), PgTypeInfo(PgType::Tag::Int2));
    catalog->columns.emplace_back(2, UStr("attnotnull"), PgTypeInfo(PgType::Tag::Bool));
    testing::inner(conn).statement_cache.insert(catalog::kTableColumnsQuery, PgPrepared(StatementId::numbered(90), catalog));
    return conn;
  }
  PgConnection open_warm(std::vector<Step> steps) {
    PgConnection conn = open_prepared(std::move(steps));
    PgTableColumns& tables = testing::inner(conn).table_columns;
    for (const AttributeRow& r : {AttributeRow{16385, 2, true}, AttributeRow{16390, 3, true}})
      tables.add_attribute(Oid(r.table), static_cast<std::int16_t>(r.number), r.not_null);
    return conn;
  }
  std::string text(std::size_t i) const {
    const std::vector<std::uint8_t>& m = received_->at(i);
    return std::string(m.begin(), m.end());
  }
  static constexpr std::string_view kSql = "SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id WHERE a.id = $1";
  static inline const std::string kPlanQuery =
      "SET LOCAL plan_cache_mode = force_generic_plan; EXPLAIN (VERBOSE, COSTS OFF, FORMAT JSON) EXECUTE vorn_s_1";
};

// Over tables the session knows, the describe is one round trip: the plan query goes out in
// the write of Parse, Describe and Sync, and no catalog query follows.
TEST_F(PlannedDescribeTest, DescribeOverKnownTablesTakesOneRoundTrip) {
  PgConnection conn = open_warm(script({reads(4), {Step::write(concat({described(1), plan_replies()}))}}));
  auto got = run_on<Result<vorn::Describe<Postgres>>>([&] { return conn.describe(kSql); });
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->nullable, (std::vector<std::optional<bool>>{false, true}));
  ASSERT_EQ(received_->size(), 4u);
  EXPECT_EQ(text(0).at(0), 'P');
  EXPECT_EQ(text(3).substr(5), kPlanQuery + "(NULL)" + '\0');
  EXPECT_EQ(conn.pending_ready_count(), 0u);
  EXPECT_TRUE(testing::inner(conn).statement_cache.contains_key(kSql));
}

// A statement over two tables new to the session asks the catalog for both in one query, after
// the plan is read; a later statement over the same tables asks nothing more.
TEST_F(PlannedDescribeTest, TablesNewToTheSessionAreAskedOnceForAllTheirColumns) {
  PgConnection conn = open_prepared(script({reads(4), {Step::write(concat({described(1), plan_replies()}))}, reads(4),
                                            {Step::write(catalog_replies())}, reads(4),
                                            {Step::write(concat({described(1), plan_replies()}))}}));
  auto got = run_on<Result<vorn::Describe<Postgres>>>([&] { return conn.describe(kSql); });
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->nullable, (std::vector<std::optional<bool>>{false, true}));
  ASSERT_EQ(received_->size(), 8u);
  EXPECT_EQ(text(4).at(0), 'B');
  EXPECT_NE(text(4).find(u32(13) + "{16385,16390}"), std::string::npos);
  EXPECT_EQ(text(7).at(0), 'S');
  const std::string other = std::string(kSql) + " AND b.y > 0";
  auto again = run_on<Result<vorn::Describe<Postgres>>>([&] { return conn.describe(other); });
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->nullable, (std::vector<std::optional<bool>>{false, true}));
  ASSERT_EQ(received_->size(), 12u);
  EXPECT_EQ(text(8).at(0), 'P');
  EXPECT_EQ(text(11).at(0), 'Q');
  EXPECT_EQ(conn.pending_ready_count(), 0u);
}

// The text says one parameter, the server two (as with a backslash in a standard string read
// the other way): the early plan query fails, its error is dropped, and the plan is asked again
// with the server's count.
TEST_F(PlannedDescribeTest, WrongParameterCountFallsBackToThePlanQueryOfTheLaterRoundTrip) {
  const auto wrong = response('E', "ERROR", "08P01", "wrong number of parameters for prepared statement \"vorn_s_1\"");
  PgConnection conn = open_warm(script({reads(4), {Step::write(concat({described(2), wrong, ready('I')}))}, reads(1),
                                        {Step::write(plan_replies())}}));
  auto got = run_on<Result<vorn::Describe<Postgres>>>([&] { return conn.describe(kSql); });
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->nullable, (std::vector<std::optional<bool>>{false, true}));
  ASSERT_TRUE(got->parameters && got->parameters->is_left());
  EXPECT_EQ(got->parameters->as_left()->size(), 2u);
  ASSERT_EQ(received_->size(), 5u);
  EXPECT_EQ(text(3).substr(5), kPlanQuery + "(NULL)" + '\0');
  EXPECT_EQ(text(4).substr(5), kPlanQuery + "(NULL, NULL)" + '\0');
  EXPECT_EQ(conn.pending_ready_count(), 0u);
}

// A plan query that fails in any way a session survives leaves the catalog's answer (both
// columns NOT NULL), and every reply of it is read.
TEST_F(PlannedDescribeTest, FailedPlanQueryLeavesTheCatalogAnswer) {
  const auto done = [] { return concat({backend('C', std::string("EXPLAIN\0", 8)), ready('I')}); };
  const auto header = backend('T', u16(1) + field("QUERY PLAN", 0, 0, 114));
  const auto document = [](std::string_view json) {
    return backend('D', u16(1) + u32(static_cast<std::uint32_t>(json.size())) + std::string(json));
  };
  struct Case {
    std::string name;
    std::vector<std::uint8_t> replies;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"server error", concat({response('E', "ERROR", "23502", "domain nn does not allow null values"), ready('I')}),
       "error returned from database: domain nn does not allow null values"},
      {"row that does not decode", concat({header, backend('D', "\x01"), done()}),
       "encountered unexpected or invalid data: Postgres protocol error (reading DataRow): expected at least 2 bytes, "
       "got 1 (vorn_postgres::message::data_row:33) (vorn_postgres::message:138)"},
      {"no row", concat({header, done()}), "no rows returned by a query that expected to return at least one row"},
      {"not JSON", concat({header, document("[{\"Plan\": "), done()}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::IsolatedFacades isolated;
    auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Debug, "vorn_postgres::connection::describe");
    trace::DefaultGuard guard(collector);
    PgConnection conn = open_warm(script({reads(4), {Step::write(concat({described(1), c.replies}))}}));
    auto got = run_on<Result<vorn::Describe<Postgres>>>([&] { return conn.describe(kSql); });
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->nullable, (std::vector<std::optional<bool>>{false, false}));
    EXPECT_EQ(conn.pending_ready_count(), 0u);
    EXPECT_FALSE(conn.is_broken());
    const auto events = collector->events();
    ASSERT_EQ(events.size(), 1u);
    const std::string& error = std::get<std::string>(events[0].fields.at(2).second);
    if (!c.error.empty()) EXPECT_EQ(error, c.error);
    else EXPECT_NE(error.find("error occurred while decoding"), std::string::npos) << error;
  }
}

// A write without RETURNING has no columns: no plan query goes out with it.
TEST_F(PlannedDescribeTest, PlainWriteSendsNoPlanQuery) {
  PgConnection conn = open_warm(script({reads(3), {Step::write(concat({backend('1', ""), backend('t', u16(1) + u32(23)),
                                                                      backend('n', ""), ready('I')}))}}));
  auto got = run_on<Result<vorn::Describe<Postgres>>>([&] { return conn.describe("UPDATE b SET y = 1 WHERE id = $1"); });
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_TRUE(got->columns.empty());
  EXPECT_TRUE(got->nullable.empty());
  EXPECT_EQ(received_->size(), 3u);
  EXPECT_EQ(conn.pending_ready_count(), 0u);
}

// A Parse error is the answer, never the error of the plan query behind it; nothing is owed after.
TEST_F(PlannedDescribeTest, ParseErrorIsReportedAndThePlanQueryErrorDropped) {
  const auto syntax = response('E', "ERROR", "42601", "syntax error at or near \"SELEC\"");
  const auto missing = response('E', "ERROR", "26000", "prepared statement \"vorn_s_1\" does not exist");
  PgConnection conn = open_warm(script({reads(4), {Step::write(concat({syntax, ready('I'), missing, ready('I')}))}}));
  auto got = run_on<Result<vorn::Describe<Postgres>>>([&] { return conn.describe("SELEC $1"); });
  ASSERT_FALSE(got);
  ASSERT_EQ(got.error().kind(), Error::Kind::Database);
  EXPECT_NE(got.error().display().find("syntax error"), std::string::npos) << got.error().display();
  EXPECT_EQ(conn.pending_ready_count(), 0u);
  EXPECT_FALSE(conn.is_broken());
  EXPECT_FALSE(testing::inner(conn).statement_cache.contains_key("SELEC $1"));
}

}  // namespace
}  // namespace vorn::postgres
