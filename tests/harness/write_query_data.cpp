// Writes the cached query data of the end-to-end fixtures and of the example package.
//
//   vorn_write_query_data RECORDS OUT_DIR
//
// RECORDS is a JSON array of objects {"db_name": ..., "query": SQL or "query_file": PATH,
// "describe": ...}; PATH is relative to the directory of RECORDS and the file's whole contents are
// the SQL. Each object becomes OUT_DIR/query-{hash}.json, written by the query macros' own writer.
// A PostgreSQL or SQLite describe is read and written back through that database's describe
// record, so it must be one the macros can decode; the describe of any other database name is
// written as given.

#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "testing/query_data.h"
#include "vorn/core/database.h"
#include "vorn/core/fs.h"
#include "vorn/core/json_parse.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/type_info.h"
#include "vorn/sqlite/column.h"
#include "vorn/sqlite/type_info.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn;

int fail(const std::string& message) {
  std::cerr << "vorn_write_query_data: " << message << "\n";
  return 1;
}

// The record of `sql`, its describe read and written back through DB's describe record.
template <class DB>
Expected<void, BoxDynError> save(const std::string& sql, const json::Value& describe_json, const fs::path& out) {
  auto describe = Describe<DB>::from_json(describe_json);
  if (!describe) return unexpected(BoxDynError("describe of " + sql + ": " + describe.error().display()));
  return macros::testing::save_record<DB>(sql, std::move(describe).value(), out);
}

// One record, or a message.
std::string write_record(const json::Value& entry, const fs::path& base, const fs::path& out,
                         std::set<std::string>& seen) {
  if (!entry.is_object() || !entry.contains("db_name") || !entry.contains("describe")) {
    return "each record needs db_name and describe: " + entry.dump();
  }
  std::string db_name = entry["db_name"].get<std::string>();
  std::string sql;
  if (entry.contains("query_file")) {
    auto text = read_file(base / entry["query_file"].get<std::string>());
    if (!text) return "cannot read " + entry["query_file"].get<std::string>() + ": " + text.error().display();
    sql = std::move(text).value();
  } else if (entry.contains("query")) {
    sql = entry["query"].get<std::string>();
  } else {
    return "a record needs query or query_file: " + entry.dump();
  }
  if (!seen.insert(sql).second) return "two records for one query: " + sql;

  Expected<void, BoxDynError> saved;
  if (db_name == Sqlite::DB_NAME) {
    saved = save<Sqlite>(sql, entry["describe"], out);
  } else if (db_name == Postgres::DB_NAME) {
    saved = save<Postgres>(sql, entry["describe"], out);
  } else {
    json::OrderedValue record = json::OrderedValue::object();
    record["db_name"] = db_name;
    record["query"] = sql;
    record["describe"] = json::OrderedValue::parse(entry["describe"].dump());
    record["hash"] = macros::testing::query_hash(sql);
    saved = macros::testing::save_record_file(out, record["hash"].get<std::string>(), record);
  }
  if (!saved) return saved.error().display();
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: vorn_write_query_data RECORDS OUT_DIR");
  fs::path records_path = argv[1];
  fs::path out = argv[2];
  auto text = read_file(records_path);
  if (!text) return fail(records_path.string() + ": " + text.error().display());
  auto records = json::parse(*text);
  if (!records || !records->is_array()) return fail(records_path.string() + ": not a JSON array");
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) return fail(out.string() + ": " + ec.message());
  std::set<std::string> seen;
  for (const json::Value& entry : *records) {
    std::string error;
    try {
      error = write_record(entry, records_path.parent_path(), out, seen);
    } catch (const json::Value::exception& e) {  // a member of the wrong JSON type
      error = std::string(e.what()) + " in " + entry.dump();
    }
    if (!error.empty()) return fail(records_path.string() + ": " + error);
  }
  return 0;
}
