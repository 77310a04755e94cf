#pragma once
// PgQueryResult: the summary of one finished PostgreSQL statement.

#include <cstdint>

namespace vorn::postgres {

class PgQueryResult {
 public:
  PgQueryResult() = default;
  explicit PgQueryResult(std::uint64_t rows_affected) : rows_affected_(rows_affected) {}

  // The number of the command tag ("UPDATE 3": 3); 0 for a tag without one.
  std::uint64_t rows_affected() const { return rows_affected_; }

  friend bool operator==(const PgQueryResult&, const PgQueryResult&) = default;

 private:
  std::uint64_t rows_affected_ = 0;
};

}  // namespace vorn::postgres
