// The analysis of a corpus of queries on fixture databases made here from SQL: the type and
// nullability found per column, and, for every query, a check against what the query returns on
// data that exercises NULLs.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vorn/sqlite/describe.h"
#include "vorn/sqlite/explain/program.h"

namespace vorn::sqlite::explain {
namespace {

constexpr const char* kSchema = R"(
CREATE TABLE person(id INTEGER PRIMARY KEY, name TEXT NOT NULL, nick TEXT, age INTEGER, score REAL NOT NULL);
CREATE TABLE pet(id INTEGER PRIMARY KEY, owner INTEGER, kind TEXT NOT NULL, weight REAL);
CREATE INDEX pet_kind ON pet(kind);
CREATE TABLE kv(k TEXT PRIMARY KEY, v INTEGER NOT NULL, note TEXT) WITHOUT ROWID;
CREATE TABLE tag(name TEXT NOT NULL, pet INTEGER NOT NULL);
CREATE TABLE late(note TEXT, k TEXT NOT NULL PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE gen(a INTEGER NOT NULL, b TEXT GENERATED ALWAYS AS (nullif(a, 1)) STORED, c TEXT NOT NULL,
                 v TEXT AS (nullif(c, 'z')) VIRTUAL, d REAL NOT NULL, s TEXT AS (c || b) STORED);
CREATE INDEX gen_d ON gen(d, b);
CREATE TABLE genw(k TEXT PRIMARY KEY, v TEXT AS (nullif(k, 'a')) VIRTUAL, s INTEGER AS (nullif(length(k), 1)) STORED,
                  n INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE docs(id INTEGER PRIMARY KEY, body TEXT NOT NULL);
CREATE TABLE conv(a INTEGER NOT NULL, t TEXT AS (a * 2) VIRTUAL, r REAL AS (a + 1) STORED, n INTEGER AS ('7' || a) VIRTUAL,
                  h INTEGER AS (a / 2.0) STORED);
CREATE TABLE shadowed(a INTEGER);
CREATE TEMP TABLE shadowed(a INTEGER NOT NULL);
ATTACH ':memory:' AS aux;
CREATE TABLE aux.extra(v INTEGER, w TEXT NOT NULL);
CREATE VIEW adult AS SELECT id, name, nick FROM person WHERE age >= 18;
CREATE VIEW pet_owner AS SELECT pet.kind, person.name FROM pet LEFT JOIN person ON person.id = pet.owner;
)";

// Data sets the truth runs use: empty tables; NULL in every nullable column and rows without
// join partners; rows without NULLs.
constexpr const char* kData[] = {
    "",
    R"(
INSERT INTO person VALUES (1, 'ann', NULL, NULL, 1.5), (2, 'bob', 'b', 30, 2.0), (3, 'cy', NULL, 12, 0.0);
INSERT INTO pet VALUES (1, NULL, 'cat', NULL), (2, 2, 'dog', 3.5), (3, 99, 'eel', NULL);
INSERT INTO kv VALUES ('a', 1, NULL), ('b', 0, 'x');
INSERT INTO tag VALUES ('fluffy', 1), ('lost', 42);
INSERT INTO extra VALUES (NULL, 'w');
INSERT INTO late VALUES (NULL, 'k', 1);
INSERT INTO gen (a, c, d) VALUES (1, 'z', 2.0), (2, 'y', 3.0);
INSERT INTO genw (k, n) VALUES ('a', 1), ('bc', 2);
INSERT INTO docs VALUES (1, '{"a": 1, "b": null}'), (2, '[null, 2]');
INSERT INTO conv (a) VALUES (1), (2);
INSERT INTO main.shadowed VALUES (NULL);
INSERT INTO temp.shadowed VALUES (1);
)",
    R"(
INSERT INTO person VALUES (1, 'ann', 'a', 40, 1.5);
INSERT INTO pet VALUES (1, 1, 'cat', 4.0);
INSERT INTO kv VALUES ('a', 1, 'n');
INSERT INTO tag VALUES ('fluffy', 1);
INSERT INTO conv (a) VALUES (4);
)",
};

struct Case {
  std::string sql;
  // One "Type NULLABILITY" per column, as ColumnType's debug form: "Integer NOT NULL",
  // "Text NULL" (may be NULL), "Null NULL?" (unknown).
  std::vector<const char*> columns;
  // False where a column's values have several storage classes and the analysis names one.
  bool one_class = true;
};

// clang-format off
const std::vector<Case> kCorpus = {
    // plain selects, INTEGER PRIMARY KEY and NOT NULL columns
    {"SELECT id, name, nick, age, score FROM person",
     {"Integer NOT NULL", "Text NOT NULL", "Text NULL", "Integer NULL", "Float NOT NULL"}},
    {"SELECT rowid, * FROM pet WHERE weight > 1",
     {"Integer NOT NULL", "Integer NOT NULL", "Integer NULL", "Text NOT NULL", "Float NULL"}},
    {"SELECT kind FROM pet WHERE kind > 'b' ORDER BY kind", {"Text NOT NULL"}},
    {"SELECT 1, 'x', 2.5, NULL, x'00'", {"Integer NOT NULL", "Text NOT NULL", "Float NOT NULL", "Null NULL", "Blob NOT NULL"}},
    {"SELECT ?1, :a", {"Null NULL", "Null NULL"}},
    {"SELECT CASE WHEN ?1 IS NULL THEN 1 END, coalesce(?2, 'x'), CASE WHEN ?1 IS NOT NULL THEN 1 END",
     {"Integer NULL", "Text NOT NULL", "Integer NULL"}, false},
    {"SELECT name FROM person WHERE nick = ?1 OR ?1 IS NULL", {"Text NOT NULL"}},
    {"SELECT name || '!', age + 1, age / 2, score * 2 FROM person",
     {"Text NOT NULL", "Integer NULL", "Integer NULL", "Float NOT NULL"}},
    {"SELECT id / 0, id % 0 FROM person", {"Integer NULL", "Integer NULL"}},
    // LEFT JOIN on both sides
    {"SELECT person.name, pet.kind, pet.id FROM person LEFT JOIN pet ON pet.owner = person.id",
     {"Text NOT NULL", "Text NULL", "Integer NULL"}},
    {"SELECT pet.kind, person.name, person.id FROM pet LEFT JOIN person ON person.id = pet.owner",
     {"Text NOT NULL", "Text NULL", "Integer NULL"}},
    {"SELECT p.name, t.name FROM person p LEFT JOIN pet ON pet.owner = p.id LEFT JOIN tag t ON t.pet = pet.id",
     {"Text NOT NULL", "Text NULL"}},
    {"SELECT a.name, b.name FROM person a JOIN person b ON a.id = b.id", {"Text NOT NULL", "Text NOT NULL"}},
    {"SELECT * FROM pet_owner", {"Text NOT NULL", "Text NULL"}},
    {"SELECT person.name, x.k, x.one FROM person LEFT JOIN (SELECT owner, kind || '!' AS k, 1 AS one FROM pet) x "
     "ON x.owner = person.id",
     {"Text NOT NULL", "Text NULL", "Integer NULL"}},
    // subqueries and CTEs
    {"SELECT (SELECT name FROM person LIMIT 1)", {"Text NULL"}},
    {"SELECT name, (SELECT count(*) FROM pet WHERE owner = person.id) FROM person", {"Text NOT NULL", "Integer NOT NULL"}},
    {"SELECT EXISTS (SELECT 1 FROM pet), 3 IN (SELECT owner FROM pet)", {"Integer NOT NULL", "Integer NULL"}},
    {"SELECT x.n FROM (SELECT name AS n FROM person ORDER BY age LIMIT 2) x", {"Text NOT NULL"}},
    {"SELECT * FROM (SELECT nick FROM person UNION SELECT kind FROM pet)", {"Text NULL"}},
    {"WITH c AS (SELECT name, nick FROM person) SELECT name, nick FROM c", {"Text NOT NULL", "Text NULL"}},
    {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT i FROM n", {"Integer NOT NULL"}},
    {"WITH m AS MATERIALIZED (SELECT age FROM person) SELECT age FROM m", {"Integer NULL"}},
    // UNION
    {"SELECT NULL UNION SELECT 1", {"Integer NULL"}},
    {"SELECT 1 UNION ALL SELECT NULL", {"Integer NULL"}},
    {"SELECT name FROM person UNION SELECT kind FROM pet", {"Text NOT NULL"}},
    {"SELECT name FROM person UNION ALL SELECT nick FROM person", {"Text NULL"}},
    {"SELECT nick FROM person INTERSECT SELECT kind FROM pet", {"Text NULL"}},
    {"SELECT name FROM person EXCEPT SELECT kind FROM pet", {"Text NOT NULL"}},
    // aggregates
    {"SELECT count(*), count(nick), sum(age), min(age), max(age), avg(age), total(age), group_concat(name) FROM person",
     {"Integer NOT NULL", "Integer NOT NULL", "Integer NULL", "Integer NULL", "Integer NULL", "Float NULL", "Float NOT NULL", "Text NULL"}},
    {"SELECT sum(id), min(name), max(score) FROM person", {"Integer NULL", "Text NULL", "Float NULL"}},
    {"SELECT owner, count(*), sum(weight), min(kind), max(kind), group_concat(kind, ',') FROM pet GROUP BY owner",
     {"Integer NULL", "Integer NOT NULL", "Float NULL", "Text NOT NULL", "Text NOT NULL", "Text NOT NULL"}},
    {"SELECT min(kind) FROM pet", {"Text NULL"}},
    {"SELECT max(id) FROM person", {"Integer NULL"}},
    {"SELECT kind, avg(weight), total(weight) FROM pet GROUP BY kind HAVING count(*) > 0",
     {"Text NOT NULL", "Float NULL", "Float NOT NULL"}},
    // coalesce / ifnull / CASE
    // coalesce of a TEXT and an INTEGER column takes the first argument's type
    {"SELECT coalesce(nick, name), ifnull(age, 0), coalesce(nick, age), ifnull(nick, NULL) FROM person",
     {"Text NOT NULL", "Integer NOT NULL", "Text NULL", "Text NULL"}, false},
    {"SELECT CASE WHEN age > 18 THEN 'adult' ELSE 'minor' END, CASE WHEN age > 18 THEN name END, "
     "CASE nick WHEN 'b' THEN 1 ELSE 2 END FROM person",
     {"Text NOT NULL", "Text NULL", "Integer NOT NULL"}},
    {"SELECT nullif(name, 'ann'), upper(nick), length(name), abs(age) FROM person",
     {"Text NULL", "Text NULL", "Integer NOT NULL", "Integer NULL"}},
    {"SELECT CASE WHEN age > 1 THEN upper(nick) ELSE 'y' END, substr(nick, 1), json_extract('{}', '$.a') FROM person "
     "ORDER BY 1",
     {"Text NULL", "Text NULL", "Null NULL?"}},
    {"SELECT row_number() OVER (ORDER BY id), lag(name) OVER (ORDER BY id), first_value(nick) OVER (ORDER BY id) "
     "FROM person",
     {"Integer NOT NULL", "Text NULL", "Text NULL"}},
    // IS NOT NULL filters
    {"SELECT nick FROM person WHERE nick IS NOT NULL", {"Text NULL"}},
    {"SELECT age FROM person WHERE age IS NULL", {"Integer NULL"}},
    // INSERT / UPDATE / DELETE ... RETURNING
    {"INSERT INTO person (name, score) VALUES ('zed', 1.0) RETURNING id, name, nick, age + 1",
     {"Integer NOT NULL", "Text NOT NULL", "Null NULL", "Integer NULL"}},
    {"INSERT INTO pet (owner, kind) SELECT id, name FROM person RETURNING id, owner, kind, weight",
     {"Integer NOT NULL", "Integer NOT NULL", "Text NOT NULL", "Null NULL"}},
    {"UPDATE person SET nick = 'n' WHERE age > 1 RETURNING id, nick, age", {"Integer NOT NULL", "Text NOT NULL", "Integer NULL"}},
    {"UPDATE person SET age = NULL RETURNING name, age", {"Text NOT NULL", "Null NULL"}},
    {"DELETE FROM pet WHERE weight IS NULL RETURNING id, kind, weight", {"Integer NOT NULL", "Text NOT NULL", "Float NULL"}},
    {"INSERT INTO kv VALUES ('q', 1, NULL) ON CONFLICT (k) DO UPDATE SET v = v + 1 RETURNING k, v, note",
     {"Text NOT NULL", "Integer NOT NULL", "Text NULL"}},
    // WITHOUT ROWID tables
    {"SELECT k, v, note FROM kv", {"Text NOT NULL", "Integer NOT NULL", "Text NULL"}},
    {"SELECT note FROM kv WHERE k = 'a'", {"Text NULL"}},
    // a primary key that is not the first column is stored first
    {"SELECT note, k, n FROM late", {"Text NULL", "Text NOT NULL", "Integer NOT NULL"}},
    {"SELECT note FROM late WHERE k > 'a' ORDER BY n", {"Text NULL"}},
    // generated columns: STORED ones are in the record, VIRTUAL ones are computed
    {"SELECT a, b, c, v, d, s FROM gen",
     {"Integer NOT NULL", "Text NULL", "Text NOT NULL", "Text NULL", "Float NOT NULL", "Text NULL"}},
    {"SELECT d, b FROM gen WHERE d > 0 ORDER BY d", {"Float NOT NULL", "Text NULL"}},
    {"SELECT k, v, s, n FROM genw", {"Text NOT NULL", "Text NULL", "Integer NULL", "Integer NOT NULL"}},
    {"SELECT n, s FROM genw WHERE k = 'a'", {"Integer NOT NULL", "Integer NULL"}},
    {"UPDATE gen SET a = a + 1 RETURNING a, b, c, d",
     {"Integer NOT NULL", "Text NULL", "Text NOT NULL", "Float NOT NULL"}},
    // table-valued functions
    {"SELECT j.key, j.value, j.type, docs.id FROM docs, json_each(docs.body) AS j",
     {"Null NULL?", "Null NULL?", "Null NULL?", "Integer NOT NULL"}},
    {"SELECT name, type, \"notnull\" FROM pragma_table_info('person')", {"Null NULL?", "Null NULL?", "Null NULL?"}},
    // a temporary table of the same name as a table of main
    {"SELECT a FROM main.shadowed", {"Integer NULL"}},
    {"SELECT a FROM temp.shadowed", {"Integer NOT NULL"}},
    {"SELECT kv.v, person.name FROM kv LEFT JOIN person ON person.id = kv.v", {"Integer NOT NULL", "Text NULL"}},
    // an attached database: no declarations known
    {"SELECT v + 1, w || 'x', v FROM aux.extra", {"Integer NULL?", "Text NULL?", "Null NULL?"}},
    {"SELECT CASE WHEN w = 'w' THEN v ELSE 1 END FROM aux.extra", {"Integer NULL?"}},
    // the table column metadata knows w NOT NULL, but the outer join reads it from null rows
    {"SELECT p.name, e.w FROM aux.extra e RIGHT JOIN person p ON e.v = p.id", {"Text NOT NULL", "Null NULL?"}},
    // views
    {"SELECT * FROM adult", {"Integer NOT NULL", "Text NOT NULL", "Text NULL"}},
    {"SELECT a.name, p.kind FROM adult a LEFT JOIN pet p ON p.owner = a.id", {"Text NOT NULL", "Text NULL"}},
    // multi-statement texts: the columns of every statement, in order
    {"SELECT name FROM person; INSERT INTO tag VALUES ('x', 1); SELECT kind, weight FROM pet",
     {"Text NOT NULL", "Text NOT NULL", "Float NULL"}},
    // functions the rules know
    {"SELECT date(), date(nick), julianday(name), last_insert_rowid() FROM person",
     {"Text NOT NULL", "Text NULL", "Float NULL", "Integer NOT NULL"}},
};
// clang-format on

// Shapes whose programs fork at many places, so that the ways through them are far too many to
// follow one by one.
std::vector<Case> many_ways() {
  auto nested = [](int depth) {
    std::string sql = "SELECT name AS x FROM person ORDER BY x LIMIT 10";
    for (int i = 0; i < depth; ++i) sql = fmt::format("SELECT x FROM ({}) ORDER BY x LIMIT 2", sql);
    return sql;
  };
  std::vector<const char*> scalar_columns = {"Text NOT NULL"};
  std::string scalar = "SELECT p.name";
  for (int i = 0; i < 45; ++i) {
    scalar += fmt::format(", (SELECT count(*) FROM pet WHERE pet.owner = p.id AND pet.id > {})", i);
    scalar_columns.push_back("Integer NOT NULL");
  }
  scalar += " FROM person p";
  // 64 copies of person, each joined to the one before; the outer chain breaks after a few rows.
  auto chain = [](const char* join, const char* on) {
    std::string sql = "SELECT p0.name, p32.age, p63.name, p63.nick FROM person p0";
    for (int i = 1; i < 64; ++i) sql += fmt::format(" {} person p{} ON p{}.id = p{}.id{}", join, i, i, i - 1, on);
    return sql;
  };
  return {
      {"SELECT name, percent_rank() OVER w, cume_dist() OVER w, ntile(3) OVER w FROM person WINDOW w AS (ORDER BY id)",
       {"Text NOT NULL", "Float NOT NULL", "Float NOT NULL", "Integer NOT NULL"}},
      {nested(60), {"Text NOT NULL"}},
      {scalar, scalar_columns},
      {chain("LEFT JOIN", " + 1"), {"Text NOT NULL", "Integer NULL", "Text NULL", "Text NULL"}},
      {chain("JOIN", ""), {"Text NOT NULL", "Integer NULL", "Text NOT NULL", "Text NULL"}},
  };
}

// Comparisons used as values, and built-in functions and aggregates (also over no row at all).
// clang-format off
const std::vector<Case> kValueCorpus = {
    {"SELECT nick = name AS same, age < 18, name = name, id <> 2, age IS NULL, nick IS name FROM person",
     {"Integer NULL", "Integer NULL", "Integer NOT NULL", "Integer NOT NULL", "Integer NOT NULL", "Integer NOT NULL"}},
    {"SELECT NOT (age > 1), NOT (id > 1), age BETWEEN 1 AND 20, id IN (1, 2), nick IN ('a', 'b') FROM person",
     {"Integer NULL", "Integer NOT NULL", "Integer NULL", "Integer NOT NULL", "Integer NULL"}},
    {"SELECT name LIKE 'a%', nick LIKE 'a%', name GLOB 'a*' FROM person", {"Integer NOT NULL", "Integer NULL", "Integer NOT NULL"}},
    {"SELECT a.age = b.age, a.id = b.id FROM person a LEFT JOIN person b ON b.id = a.age", {"Integer NULL", "Integer NULL"}},
    {"SELECT kind = 'cat', owner > 1 FROM pet ORDER BY 1", {"Integer NOT NULL", "Integer NULL"}},
    {"SELECT avg(id), total(id), group_concat(id), group_concat(name, ';'), string_agg(name, ','), sum(score), "
     "min(score), max(name), count(age) FROM person",
     {"Float NULL", "Float NOT NULL", "Text NULL", "Text NULL", "Text NULL", "Float NULL", "Float NULL", "Text NULL", "Integer NOT NULL"}},
    {"SELECT name, avg(id), total(age), group_concat(age), sum(score) FROM person GROUP BY name",
     {"Text NOT NULL", "Float NOT NULL", "Float NOT NULL", "Text NULL", "Float NOT NULL"}},
    {"SELECT count(*) FILTER (WHERE age > 1), sum(id) FILTER (WHERE age > 100), min(name) FILTER (WHERE age > 100) "
     "FROM person GROUP BY name",
     {"Integer NOT NULL", "Integer NULL", "Text NULL"}},
    {"SELECT abs(id), abs(score), abs(age), abs(nick), length(nick), length(name), lower(name), upper(nick), "
     "substr(name, 2), substr(x'0102', 1, 1), round(score), round(age, 1) FROM person",
     {"Integer NOT NULL", "Float NOT NULL", "Integer NULL", "Float NULL", "Integer NULL", "Integer NOT NULL", "Text NOT NULL", "Text NULL", "Text NOT NULL", "Blob NOT NULL", "Float NOT NULL", "Float NULL"}},
    {"SELECT typeof(nick), quote(nick), hex(nick), instr(name, 'a'), replace(name, 'a', 'b'), trim(nick), "
     "unicode(name), nullif(age, 1), char(65), concat(nick, name), printf('%s', nick), random(), zeroblob(2), "
     "randomblob(2), min(id, age), max(id, 2) FROM person",
     {"Text NOT NULL", "Text NOT NULL", "Text NOT NULL", "Integer NOT NULL", "Text NOT NULL", "Text NULL", "Integer NULL", "Integer NULL", "Text NOT NULL", "Text NOT NULL", "Text NOT NULL", "Integer NOT NULL", "Blob NOT NULL", "Blob NOT NULL", "Integer NULL?", "Integer NULL?"}},
    {"SELECT sum(age) OVER (ORDER BY id ROWS BETWEEN 1 FOLLOWING AND 2 FOLLOWING), count(*) OVER (), "
     "avg(score) OVER (), total(age) OVER (ORDER BY id), min(name) OVER (ORDER BY id) FROM person",
     {"Integer NULL", "Integer NOT NULL", "Float NULL", "Float NOT NULL", "Text NULL"}},
    {"SELECT abs(v), avg(v), group_concat(v) FROM aux.extra", {"Null NULL", "Float NULL", "Text NULL"}},
    {"SELECT id || 'x', age || name, score & 1, id << 2, (age > 1) AND (id > 1), name OR 0 FROM person",
     {"Text NOT NULL", "Text NULL", "Integer NOT NULL", "Integer NOT NULL", "Integer NULL", "Integer NOT NULL"}},
};
// clang-format on

// Values a column's affinity converts in place: written by INSERT and UPDATE, and computed for a
// generated column.
// clang-format off
const std::vector<Case> kAffinityCorpus = {
    {"SELECT t, r, n, a FROM conv", {"Text NULL", "Float NULL", "Null NULL", "Integer NOT NULL"}},
    {"INSERT INTO conv (a) VALUES (3) RETURNING t, r, n, h, t || '', r + 1",
     {"Text NOT NULL", "Float NOT NULL", "Null NOT NULL", "Null NULL", "Text NOT NULL", "Float NOT NULL"}},
    {"INSERT INTO person (name, nick, age, score) VALUES (1, 2.5, '12', 3) RETURNING name, nick, age, score, nick || ''",
     {"Text NOT NULL", "Text NOT NULL", "Null NOT NULL", "Float NOT NULL", "Text NOT NULL"}},
    {"INSERT INTO person (name, age, score) VALUES ('x', 2.0, 1.0) RETURNING age, score, age + 1",
     {"Null NOT NULL", "Float NOT NULL", "Integer NOT NULL"}},
    {"INSERT INTO pet (kind, weight) VALUES (5, 2) RETURNING nullif(kind, ''), weight + 0, weight",
     {"Text NULL", "Float NOT NULL", "Float NOT NULL"}},
    {"UPDATE pet SET kind = id, weight = owner RETURNING kind, weight, abs(weight), kind || weight",
     {"Text NOT NULL", "Float NULL", "Float NULL", "Text NULL"}},
    {"UPDATE gen SET a = a + 1 RETURNING nullif(b, ''), s", {"Text NULL", "Text NULL"}},
};
// clang-format on

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

Db open_fixture(const char* data) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  Db db(raw);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(raw, kSchema, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  EXPECT_EQ(sqlite3_exec(raw, data, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  return db;
}

// Calls `each` with every statement of `sql` that returns columns, prepared on `db`.
template <class F>
void for_each_statement(sqlite3* db, const std::string& sql, F&& each) {
  const char* rest = sql.c_str();
  while (*rest) {
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, rest, -1, &s, &tail), SQLITE_OK) << sqlite3_errmsg(db) << " in " << rest;
    rest = tail;
    if (!s) continue;
    each(s);
    sqlite3_finalize(s);
  }
}

// The analysis of every statement with columns, their rows appended.
std::vector<std::string> analysed_columns(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  for_each_statement(db, sql, [&](sqlite3_stmt* s) {
    int n = sqlite3_column_count(s);
    if (n == 0) return;
    auto r = explain_statement(db, sqlite3_sql(s));
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->types.size(), static_cast<std::size_t>(n)) << sqlite3_sql(s);
    for (int i = 0; i < n; ++i) out.push_back(ColumnType::single(r->types[i].data_type(), r->nullable[i]).debug());
  });
  return out;
}

// A set of storage classes: bit 1 << SQLITE_INTEGER, ... 1 << SQLITE_NULL.
using Classes = unsigned;
constexpr Classes class_bit(int storage_class) { return 1u << storage_class; }

// Per column of every statement: the storage classes of what running `sql` on `db` returned
// there, with the parameters left NULL or every one bound to 1. Changes are rolled back.
std::vector<Classes> observed_classes(sqlite3* db, const std::string& sql, bool bind) {
  std::vector<Classes> out;
  EXPECT_EQ(sqlite3_exec(db, "SAVEPOINT truth", nullptr, nullptr, nullptr), SQLITE_OK);
  for_each_statement(db, sql, [&](sqlite3_stmt* s) {
    int n = sqlite3_column_count(s);
    if (bind)
      for (int p = 1; p <= sqlite3_bind_parameter_count(s); ++p) sqlite3_bind_int(s, p, 1);
    std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(n), 0);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
      for (int i = 0; i < n; ++i) out[base + static_cast<std::size_t>(i)] |= class_bit(sqlite3_column_type(s, i));
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
  });
  EXPECT_EQ(sqlite3_exec(db, "ROLLBACK TO truth; RELEASE truth", nullptr, nullptr, nullptr), SQLITE_OK);
  return out;
}

// Per column of every statement: whether running `sql` on `db` returned a NULL there.
std::vector<bool> observed_nulls(sqlite3* db, const std::string& sql, bool bind) {
  std::vector<bool> out;
  for (Classes c : observed_classes(db, sql, bind)) out.push_back((c & class_bit(SQLITE_NULL)) != 0);
  return out;
}

// The storage classes of the non-NULL values a column of type `t` may return; every class for a
// type that names none (not determined, or a declared date or time).
Classes admitted_classes(DataType t) {
  switch (t) {
    case DataType::Integer:
    case DataType::Bool:
    case DataType::Int4: return class_bit(SQLITE_INTEGER);
    case DataType::Float: return class_bit(SQLITE_FLOAT);
    case DataType::Numeric: return class_bit(SQLITE_INTEGER) | class_bit(SQLITE_FLOAT);
    case DataType::Text: return class_bit(SQLITE_TEXT);
    case DataType::Blob: return class_bit(SQLITE_BLOB);
    default: return ~0u;
  }
}

std::vector<Case> all_cases() {
  std::vector<Case> all = kCorpus;
  all.insert(all.end(), kValueCorpus.begin(), kValueCorpus.end());
  all.insert(all.end(), kAffinityCorpus.begin(), kAffinityCorpus.end());
  return all;
}

TEST(ExplainCorpus, TypeAndNullabilityPerColumn) {
  Db db = open_fixture("");
  for (const Case& c : all_cases()) {
    SCOPED_TRACE(c.sql);
    std::vector<std::string> want(c.columns.begin(), c.columns.end());
    EXPECT_EQ(analysed_columns(db.get(), c.sql), want);
  }
}

// The shapes keep their answers, and their analysis takes a few thousand steps, far from the
// budget (a LIMIT counter that is unknown once stepped must not keep the states of a loop's first
// pass apart from the later ones).
TEST(ExplainCorpus, ShapesOfManyWaysKeepTheirAnswersInAFewThousandSteps) {
  Db db = open_fixture("");
  for (const Case& c : many_ways()) {
    SCOPED_TRACE(c.sql);
    std::vector<std::string> want(c.columns.begin(), c.columns.end());
    EXPECT_EQ(analysed_columns(db.get(), c.sql), want);
    auto program = read_program(db.get(), c.sql);
    auto schema = root_block_columns(db.get());
    ASSERT_TRUE(program && schema);
    AnalysisTrace trace;
    ASSERT_TRUE(analyse(c.sql, *program, *schema, &trace));
    EXPECT_LT(kStepBudget - trace.gas_left, 4000u);
  }
}

// Every column a query returns NULL in, on any data set, is reported nullable or unknown.
TEST(ExplainCorpus, NoColumnThatReturnsNullIsReportedNotNull) {
  Db schema_only = open_fixture("");
  std::vector<Case> cases = all_cases();
  for (Case& c : many_ways()) cases.push_back(std::move(c));
  for (const char* data : kData) {
    Db db = open_fixture(data);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql);
      auto nulls = observed_nulls(db.get(), c.sql, false);
      auto bound = observed_nulls(db.get(), c.sql, true);
      for (std::size_t i = 0; i < nulls.size() && i < bound.size(); ++i) nulls[i] = nulls[i] || bound[i];
      std::vector<std::optional<bool>> found;
      for_each_statement(schema_only.get(), c.sql, [&](sqlite3_stmt* s) {
        if (sqlite3_column_count(s) == 0) return;
        auto r = explain_statement(schema_only.get(), sqlite3_sql(s));
        ASSERT_TRUE(r) << r.error().display();
        // No result row found leaves every column unknown.
        std::vector<std::optional<bool>> n = r->nullable;
        n.resize(static_cast<std::size_t>(sqlite3_column_count(s)));
        found.insert(found.end(), n.begin(), n.end());
      });
      ASSERT_EQ(found.size(), nulls.size());
      for (std::size_t i = 0; i < nulls.size(); ++i)
        EXPECT_FALSE(nulls[i] && found[i] == false) << "column " << i << " returned NULL but is reported NOT NULL";
    }
  }
}

// Every value a query returns, on any data set, has the storage class of the analysed type.
TEST(ExplainCorpus, NoColumnReturnsAValueOfAnotherStorageClassThanAnalysed) {
  Db schema_only = open_fixture("");
  std::vector<Db> data_sets;
  for (const char* data : kData) data_sets.push_back(open_fixture(data));
  for (const Case& c : all_cases()) {
    if (!c.one_class) continue;
    SCOPED_TRACE(c.sql);
    std::vector<DataType> types;
    for_each_statement(schema_only.get(), c.sql, [&](sqlite3_stmt* s) {
      if (sqlite3_column_count(s) == 0) return;
      auto r = explain_statement(schema_only.get(), sqlite3_sql(s));
      ASSERT_TRUE(r) << r.error().display();
      std::vector<DataType> t;
      for (const SqliteTypeInfo& info : r->types) t.push_back(info.data_type());
      t.resize(static_cast<std::size_t>(sqlite3_column_count(s)), DataType::Null);
      types.insert(types.end(), t.begin(), t.end());
    });
    for (const Db& db : data_sets) {
      std::vector<Classes> seen = observed_classes(db.get(), c.sql, false);
      std::vector<Classes> bound = observed_classes(db.get(), c.sql, true);
      ASSERT_EQ(types.size(), seen.size());
      for (std::size_t i = 0; i < seen.size(); ++i) {
        Classes values = (seen[i] | bound[i]) & ~class_bit(SQLITE_NULL);
        EXPECT_EQ(values & ~admitted_classes(types[i]), 0u)
            << "column " << i << " is analysed " << variant_name(types[i]) << " but returned storage classes " << values;
      }
    }
  }
}

// The same through the whole describe, where the table column metadata answers what the analysis
// leaves unknown; the probing step runs on the data.
TEST(ExplainCorpus, NoColumnThatReturnsNullIsDescribedNotNull) {
  for (const char* data : kData) {
    Db db = open_fixture(data);
    ConnectionState conn(ConnectionHandle(db.release()), 0, LogSettings());
    for (const Case& c : kCorpus) {
      SCOPED_TRACE(c.sql);
      auto nulls = observed_nulls(conn.as_ptr(), c.sql, false);
      auto bound = observed_nulls(conn.as_ptr(), c.sql, true);
      auto d = connection::describe::describe(conn, c.sql);
      ASSERT_TRUE(d) << d.error().display();
      ASSERT_EQ(d->nullable.size(), nulls.size());
      for (std::size_t i = 0; i < nulls.size(); ++i)
        EXPECT_FALSE((nulls[i] || bound[i]) && d->nullable[i] == false)
            << "column " << i << " returned NULL but is described NOT NULL";
    }
  }
}

}  // namespace
}  // namespace vorn::sqlite::explain
