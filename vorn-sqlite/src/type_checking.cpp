#include "vorn/sqlite/type_checking.h"

#include "vorn/sqlite/types.h"

namespace vorn {

namespace {

struct Row {
  sqlite::SqliteTypeInfo (*type_info)();
  bool (*compatible)(const sqlite::SqliteTypeInfo&);
  std::string_view text;
};

template <class T>
constexpr Row row(std::string_view text) {
  return Row{&vorn::type_info<T, Sqlite>, &vorn::compatible<T, Sqlite>, text};
}

// The order matters: every row's exact type is tried before any row's compatible set, so
// Integer gives i64 although bool accepts it.
const Row kRows[] = {
    row<bool>("bool"),
    row<std::int32_t>("i32"),
    row<std::int64_t>("i64"),
    row<double>("f64"),
    row<std::string>("String"),
    row<std::vector<std::uint8_t>>("Vec<u8>"),
    row<calendar::LocalDate>("vorn::types::calendar::LocalDate"),
    row<calendar::LocalDateTime>("vorn::types::calendar::LocalDateTime"),
};

std::optional<std::string_view> lookup(const sqlite::SqliteTypeInfo& ty) {
  for (const Row& r : kRows)
    if (r.type_info() == ty) return r.text;
  for (const Row& r : kRows)
    if (r.compatible(ty)) return r.text;
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> TypeChecking<Sqlite>::param_type_for_id(const sqlite::SqliteTypeInfo& ty) {
  return lookup(ty);
}

std::optional<std::string_view> TypeChecking<Sqlite>::return_type_for_id(const sqlite::SqliteTypeInfo& ty) {
  return lookup(ty);
}

std::optional<std::string_view> TypeChecking<Sqlite>::get_feature_gate(const sqlite::SqliteTypeInfo&) {
  return std::nullopt;
}

}  // namespace vorn
