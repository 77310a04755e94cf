#pragma once
// Cached query data: one "query-{hash}.json" file per SQL text, holding the database name, the
// SQL, the describe record's JSON form and the hash. QueryData<DB> is built from a describe and
// written; DynQueryData is read from a file (once per process per path, or per directory and
// SQL text) before the database is known.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vorn/core/describe.h"
#include "vorn/core/json_reader.h"
#include "vorn/core/std_error.h"

namespace vorn::macros::query {

// Lower-case hexadecimal SHA-256 of the text's bytes.
std::string hash_string(std::string_view text);

// "query-{hash}.json", the name of the record of `sql`.
std::string record_file_name(std::string_view sql);

// `dir / name` as std::filesystem::path joins them (no separator after an empty `dir` or one that
// ends in '/'), without splitting the path into components. REQUIRES: `name` is relative.
std::string join_path(std::string_view dir, std::string_view name);

// The typed form of one cached record, made from its tree by the first driver that reads it and
// then shared by every copy of the record. Thread-safe.
class TypedRecordSlot {
 public:
  // The typed form made for the database `db_name`, or null.
  std::shared_ptr<const void> get(std::string_view db_name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_name == db_name_ ? typed_ : nullptr;
  }
  // REQUIRES: `db_name` has static storage (a driver's DB_NAME).
  void set(std::string_view db_name, std::shared_ptr<const void> typed) {
    std::lock_guard<std::mutex> lock(mutex_);
    db_name_ = db_name;
    typed_ = std::move(typed);
  }

 private:
  mutable std::mutex mutex_;
  std::string_view db_name_;
  std::shared_ptr<const void> typed_;
};

struct DynQueryData {
  std::string db_name;
  std::string query;
  // Shared with the process-wide cache: trees are never copied.
  std::shared_ptr<const json::Value> describe;
  std::string hash;
  // Shared with the process-wide cache for a record read from a file, else null.
  std::shared_ptr<TypedRecordSlot> typed;

  // Reads the record at `path` (or takes it from the process-wide cache) and checks that it
  // holds `sql`.
  static Expected<DynQueryData, BoxDynError> from_data_file(const std::filesystem::path& path, std::string_view sql);
  // The record of `sql` in the directory `dir`, cached by the directory and the text: as
  // from_data_file, except that a file neither read before nor open to stat (missing, say) gives
  // no value instead of an error, so that the caller can look in the next place. `file` is the
  // record's file name (record_file_name(sql)); when empty, it is made if the file must be read,
  // and kept for the next directory.
  static Expected<std::optional<DynQueryData>, BoxDynError> find_in(std::string_view dir, std::string_view sql,
                                                                    std::string& file);
  // Parses the file's text (object or four-element array form).
  static json::JsonResult<DynQueryData> from_json_text(std::string_view text);
};

// The records read from files (the process-wide cache sits in registry.h).
struct OfflineRecords {
  // By the path's text: hashing it is cheaper than comparing paths component by component.
  std::unordered_map<std::string, DynQueryData> by_path;
  // find_in's, by the directory and the SQL text (a NUL between them): found again without the
  // hash of the text that names the file.
  std::unordered_map<std::string, DynQueryData> by_query;
};

// Writes `record` (pretty, two-space indent, one final newline) as "query-{hash}.json" in `dir`,
// through a temporary file renamed over the target, so readers never see a partial file. A file
// that holds exactly that text already is left as it is.
Expected<void, BoxDynError> save_query_file(const std::filesystem::path& dir, std::string_view hash,
                                            const json::OrderedValue& record);

template <class DB>
struct QueryData {
  std::string query;
  Describe<DB> describe;
  std::string hash;

  static QueryData from_describe(std::string_view sql, Describe<DB> describe) {
    return QueryData{std::string(sql), std::move(describe), hash_string(sql)};
  }

  static Expected<QueryData, BoxDynError> from_dyn_data(DynQueryData data);

  json::OrderedValue to_json() const {
    json::OrderedValue out = json::OrderedValue::object();
    out["db_name"] = std::string(DB::DB_NAME);
    out["query"] = query;
    out["describe"] = describe.to_json();
    out["hash"] = hash;
    return out;
  }

  Expected<void, BoxDynError> save_in(const std::filesystem::path& dir) const {
    return save_query_file(dir, hash, to_json());
  }
};

template <class DB>
Expected<QueryData<DB>, BoxDynError> QueryData<DB>::from_dyn_data(DynQueryData data) {
  if (data.db_name.empty()) bug("cached query data without a database name reached a driver");
  if (data.hash.empty()) return unexpected(BoxDynError("assertion failed: !dyn_data.hash.is_empty()"));
  if (data.db_name != DB::DB_NAME) {
    return unexpected(BoxDynError("expected query data for " + std::string(DB::DB_NAME) + ", got data for " +
                                  data.db_name));
  }
  if (data.describe == nullptr) bug("cached query data without a describe tree reached a driver");
  auto describe = Describe<DB>::from_json(*data.describe);
  if (!describe) return unexpected(BoxDynError(std::move(describe).error()));
  return QueryData{std::move(data.query), std::move(describe).value(), std::move(data.hash)};
}

}  // namespace vorn::macros::query
