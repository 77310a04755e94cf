#pragma once
// Cached query records for the benchmarks, the end-to-end harness and the fuzz targets: written
// and read as the query macros write and read "query-{hash}.json", and expanded offline. Only
// public types cross this header. Thread-safe as the macros' own record code is.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/core/describe.h"
#include "vorn/core/json_form.h"
#include "vorn/core/result.h"
#include "vorn/core/std_error.h"

namespace vorn::macros::query {
struct DynQueryData;
}  // namespace vorn::macros::query

namespace vorn::macros::testing {

// The hash of `sql` that names its record file.
std::string query_hash(std::string_view sql);

// Writes the record of `sql` and `describe` into `dir`, as an online expansion writes it.
// Instantiated for Postgres and Sqlite.
template <class DB>
Expected<void, BoxDynError> save_record(std::string_view sql, Describe<DB> describe, const std::filesystem::path& dir);

// Writes `record` as the record file named by `hash` into `dir`, through the same writer.
Expected<void, BoxDynError> save_record_file(const std::filesystem::path& dir, std::string_view hash,
                                             const json::OrderedValue& record);

// A record file's text, read as the offline query macro reads one.
class OfflineRecord {
 public:
  // The record, or the reader's error text.
  static Expected<OfflineRecord, std::string> read(std::string_view text);

  // The record as the driver of its database writes it; the driver's error text when it rejects
  // the describe; none for a database no driver knows.
  std::optional<Expected<std::string, std::string>> written() const;

  // The expansion of a query of the record's SQL with the record as its cached data, in the
  // anonymous record form or the scalar form: the tokens' text, or the error's text; none when
  // no driver takes the record.
  std::optional<Expected<std::string, std::string>> expand(bool scalar) const;

 private:
  explicit OfflineRecord(std::shared_ptr<const query::DynQueryData> data) : data_(std::move(data)) {}

  std::shared_ptr<const query::DynQueryData> data_;
};

}  // namespace vorn::macros::testing
