#include "database/pg_describe.h"

#include "registry.h"
#include "vorn/core/runtime.h"

namespace vorn::macros::database {

using postgres::PgConnection;

Task<Result<Describe<Postgres>>> CachingDescribeBlocking::describe_locked(PgSessions& connections, std::string sql,
                                                                         std::string url) {
  auto it = connections.find(url);
  if (it != connections.end() && it->second.is_broken()) {
    connections.erase(it);
    it = connections.end();
  }
  // A session reused from an earlier describe may have broken since (a server restart); that
  // one failure earns one fresh connect. A fresh session's failure is returned as it is.
  bool reused = it != connections.end();
  for (;;) {
    if (it == connections.end()) {
      VORN_CO_TRY(postgres::PgConnectOptions options, postgres::PgConnectOptions::from_str(url));
      if (!options.get_connect_timeout()) options.connect_timeout(bounds_.connect);
      options.describe_timeout(bounds_.describe);
      VORN_CO_TRY(PgConnection conn, co_await options.connect());
      it = connections.insert_or_assign(url, std::move(conn)).first;
    }
    Result<Describe<Postgres>> described = co_await it->second.describe(sql);
    if (described || !it->second.is_broken()) co_return described;
    connections.erase(it);
    it = connections.end();
    // A describe that ran out of time is not tried again: that would double the wait.
    const Error::Io* io = described.error().as<Error::Io>();
    if (!reused || (io && io->error.kind() == IoErrorKind::TimedOut)) co_return described;
    reused = false;
  }
}

Result<Describe<Postgres>> CachingDescribeBlocking::describe(std::string_view sql, std::string_view url) {
  auto sessions = sessions_.lock();
  if (sessions.poisoned()) return unexpected(Error::protocol("previous panic in describe call"));
  return rt::block_on(describe_locked(*sessions, std::string(sql), std::string(url)));
}

Result<Describe<Postgres>> postgres_describe_blocking(std::string_view sql, std::string_view url) {
  return CachingDescribeBlocking(registry().pg_sessions).describe(sql, url);
}

}  // namespace vorn::macros::database
