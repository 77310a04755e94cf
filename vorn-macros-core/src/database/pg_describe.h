#pragma once
// The blocking PostgreSQL describe of the query macros: one open session per database URL for
// the rest of the process, driven on the process-wide runtime. A session that broke (the server
// restarted, the stream failed) is dropped and connected again once; a describe that fails with
// a database error keeps its session. Connects and describes end within their bounds; a describe
// that ran out of time drops its session and is not tried again.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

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

class CachingDescribeBlocking {
 public:
  explicit CachingDescribeBlocking(DescribeBounds bounds = DescribeBounds()) : bounds_(bounds) {}

  // Blocks the calling thread, which must not be inside the runtime. Describes run one at a
  // time. After an exception escaped a describe, every call fails with "previous panic in
  // describe call".
  Result<Describe<Postgres>> describe(std::string_view sql, std::string_view url);

  // Whether a session for `url` is open (tests).
  bool has_connection(std::string_view url);
  postgres::PgConnection* connection(std::string_view url);

 private:
  Task<Result<Describe<Postgres>>> describe_locked(std::string sql, std::string url);

  const DescribeBounds bounds_;
  std::mutex mutex_;
  bool poisoned_ = false;
  std::map<std::string, postgres::PgConnection, std::less<>> connections_;
};

// The process-wide cache of the PostgreSQL describe.
CachingDescribeBlocking& describe_cache();

Result<Describe<Postgres>> postgres_describe_blocking(std::string_view sql, std::string_view url);

}  // namespace vorn::macros::database
