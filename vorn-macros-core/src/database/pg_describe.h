#pragma once
// The blocking PostgreSQL describe of the query macros: one open session per database URL, kept
// in a map the caller owns (the process-wide one sits in registry.h), driven on the process-wide
// runtime. A session that broke (the server restarted, the stream failed) is dropped and
// connected again once; a describe that fails with a database error keeps its session. Connects
// and describes end within their bounds; a describe that ran out of time drops its session and is
// not tried again.

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "poison.h"
#include "vorn/core/database.h"
#include "vorn/core/describe.h"
#include "vorn/core/error.h"
#include "vorn/postgres/connection.h"

namespace vorn::macros::database {

// The bounds of the compile-time sessions: the connect (when neither the URL's connect_timeout
// nor PGCONNECT_TIMEOUT sets one) and each describe.
struct DescribeBounds {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds describe{60'000};
};

// The open sessions, by the URL's text.
using PgSessions = std::map<std::string, postgres::PgConnection, std::less<>>;

class CachingDescribeBlocking {
 public:
  explicit CachingDescribeBlocking(Poisonable<PgSessions>& sessions, DescribeBounds bounds = DescribeBounds())
      : sessions_(sessions), bounds_(bounds) {}

  // Blocks the calling thread, which must not be inside the runtime. Describes run one at a
  // time. After an exception escaped a describe, every call fails with "previous panic in
  // describe call".
  Result<Describe<Postgres>> describe(std::string_view sql, std::string_view url);

 private:
  Task<Result<Describe<Postgres>>> describe_locked(PgSessions& sessions, std::string sql, std::string url);

  Poisonable<PgSessions>& sessions_;
  const DescribeBounds bounds_;
};

// The describe through the process-wide sessions.
Result<Describe<Postgres>> postgres_describe_blocking(std::string_view sql, std::string_view url);

}  // namespace vorn::macros::database
