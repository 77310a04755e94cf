/*
 * Implements the record helpers on top of the query macros' own data, driver and expansion code,
 * so records are hashed, saved, read and expanded by the same functions. `OfflineRecord::read`
 * parses the text once, and `written` and `expand` then work from that shared, immutable record.
 */
#include "testing/query_data.h"

#include <utility>

#include "query/data.h"
#include "query/drivers.h"
#include "query/expand.h"
#include "vorn/core/database.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/type_info.h"
#include "vorn/sqlite/column.h"
#include "vorn/sqlite/type_info.h"

namespace vorn::macros::testing {

namespace {

template <class DB>
std::optional<Expected<std::string, std::string>> written_as(const query::DynQueryData& record) {
  if (record.db_name != DB::DB_NAME) return std::nullopt;
  auto data = query::QueryData<DB>::from_dyn_data(record);
  if (!data) return unexpected(data.error().display());
  return data->to_json().dump(2);
}

}  // namespace

std::string query_hash(std::string_view sql) { return query::hash_string(sql); }

template <class DB>
Expected<void, BoxDynError> save_record(std::string_view sql, Describe<DB> describe, const std::filesystem::path& dir) {
  return query::QueryData<DB>::from_describe(sql, std::move(describe)).save_in(dir);
}

// The template body is visible only in this source file, so other code can link against these two
// instantiations alone.
template Expected<void, BoxDynError> save_record<Postgres>(std::string_view, Describe<Postgres>,
                                                           const std::filesystem::path&);
template Expected<void, BoxDynError> save_record<Sqlite>(std::string_view, Describe<Sqlite>,
                                                         const std::filesystem::path&);

Expected<void, BoxDynError> save_record_file(const std::filesystem::path& dir, std::string_view hash,
                                             const json::OrderedValue& record) {
  return query::save_query_file(dir, hash, record);
}

Expected<OfflineRecord, std::string> OfflineRecord::read(std::string_view text) {
  auto record = query::DynQueryData::from_json_text(text);
  if (!record) return unexpected(record.error().display());
  // Copies of an `OfflineRecord` share this one record.
  return OfflineRecord(std::make_shared<const query::DynQueryData>(std::move(record).value()));
}

std::optional<Expected<std::string, std::string>> OfflineRecord::written() const {
  // The test is for a matching database, not for success: a Postgres error is also a value and is
  // returned without trying Sqlite.
  if (auto postgres = written_as<Postgres>(*data_)) return postgres;
  return written_as<Sqlite>(*data_);
}

std::optional<Expected<std::string, std::string>> OfflineRecord::expand(bool scalar) const {
  query::QueryMacroInput input;
  input.sql = data_->query;
  input.record.kind = scalar ? query::RecordType::Kind::Scalar : query::RecordType::Kind::AutoRecord;
  query::QueryDataSource source{query::QueryDataSource::Offline{*data_}};
  for (const query::DriverEntry& driver : query::driver_table()) {
    if (!query::matches_driver(source, driver)) continue;
    // `input` and `source` are moved from here, so the loop cannot go on to another driver; both
    // paths below return.
    auto out = driver.expand_fn(std::move(input), std::move(source));
    if (!out) return unexpected(out.error().display());
    return out->to_string();
  }
  return std::nullopt;
}

}  // namespace vorn::macros::testing
