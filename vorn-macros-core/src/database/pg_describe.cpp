#include "database/pg_describe.h"

#include "vorn/core/runtime.h"

namespace vorn::macros::database {

using postgres::PgConnection;

Task<Result<Describe<Postgres>>> CachingDescribeBlocking::describe_locked(std::string sql, std::string url) {
  auto it = connections_.find(url);
  if (it != connections_.end() && it->second.is_broken()) {
    connections_.erase(it);
    it = connections_.end();
  }
  // A session reused from an earlier describe may have broken since (a server restart); that
  // one failure earns one fresh connect. A fresh session's failure is returned as it is.
  bool reused = it != connections_.end();
  for (;;) {
    if (it == connections_.end()) {
      VORN_CO_TRY(postgres::PgConnectOptions options, postgres::PgConnectOptions::from_str(url));
      if (!options.get_connect_timeout()) options.connect_timeout(bounds_.connect);
      options.describe_timeout(bounds_.describe);
      VORN_CO_TRY(PgConnection conn, co_await options.connect());
      it = connections_.insert_or_assign(url, std::move(conn)).first;
    }
    Result<Describe<Postgres>> described = co_await it->second.describe(sql);
    if (described || !it->second.is_broken()) co_return described;
    connections_.erase(it);
    it = connections_.end();
    // A describe that ran out of time is not tried again: that would double the wait.
    const Error::Io* io = described.error().as<Error::Io>();
    if (!reused || (io && io->error.kind() == IoErrorKind::TimedOut)) co_return described;
    reused = false;
  }
}

Result<Describe<Postgres>> CachingDescribeBlocking::describe(std::string_view sql, std::string_view url) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (poisoned_) return unexpected(Error::protocol("previous panic in describe call"));
  try {
    return rt::block_on(describe_locked(std::string(sql), std::string(url)));
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

bool CachingDescribeBlocking::has_connection(std::string_view url) { return connection(url) != nullptr; }

PgConnection* CachingDescribeBlocking::connection(std::string_view url) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = connections_.find(url);
  return it == connections_.end() ? nullptr : &it->second;
}

CachingDescribeBlocking& describe_cache() {
  static CachingDescribeBlocking* cache = new CachingDescribeBlocking();  // lives to the end of the process
  return *cache;
}

Result<Describe<Postgres>> postgres_describe_blocking(std::string_view sql, std::string_view url) {
  return describe_cache().describe(sql, url);
}

}  // namespace vorn::macros::database
