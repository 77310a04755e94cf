#pragma once
// Test helpers for sessions with the live server: connecting as the superuser, running SQL
// to its end, and a schema of the test's own that is dropped again.

#include <string>
#include <string_view>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/live_server.h"
#include "vorn/core/runtime.h"
#include "vorn/postgres/connection.h"

namespace vorn::postgres::testing {

inline std::string superuser_url(const LiveServer& s, std::string_view params = "") {
  return fmt::format("postgres://postgres@{}:{}/postgres?sslmode=disable{}", s.host, s.port, params);
}

inline PgConnection connect_live(const std::string& url) {
  auto options = PgConnectOptions::from_str(url);
  if (!options) throw std::runtime_error(options.error().display());
  Result<PgConnection> conn = rt::block_on(PgConnection::establish(*options));
  if (!conn) throw std::runtime_error(conn.error().display());
  return std::move(*conn);
}

// Every item of the stream, or its error.
inline Task<Result<std::vector<PgStep>>> drain(TryAsyncStream<PgStep> stream) {
  std::vector<PgStep> out;
  for (;;) {
    std::optional<Result<PgStep>> item = co_await stream.next();
    if (!item) co_return out;
    if (!*item) co_return unexpected(std::move(*item).error());
    out.push_back(std::move(**item));
  }
}

inline Task<Result<std::vector<PgStep>>> run_all(PgConnection& conn, std::string sql, std::optional<PgArguments> args) {
  VORN_CO_TRY(TryAsyncStream<PgStep> stream, co_await conn.run(sql, std::move(args), true, nullptr));
  co_return co_await drain(std::move(stream));
}

// Runs `sql` with the simple protocol; a failure fails the test.
inline void exec(PgConnection& conn, const std::string& sql) {
  auto done = rt::block_on(run_all(conn, sql, std::nullopt));
  ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

// A schema named after the process, made on construction and dropped with its objects after.
class Scratch {
 public:
  explicit Scratch(const LiveServer& s, std::string_view tag)
      : name_(fmt::format("vorn_{}_{}", tag, ::getpid())), conn_(connect_live(superuser_url(s))) {
    exec(conn_, fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}", name_));
  }
  ~Scratch() { exec(conn_, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", name_)); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& name() const { return name_; }
  PgConnection& conn() { return conn_; }
  // The URL of a session whose search path starts with the schema.
  std::string url(const LiveServer& s) const {
    return superuser_url(s, fmt::format("&options=-csearch_path%3D{}", name_));
  }

 private:
  std::string name_;
  PgConnection conn_;
};

}  // namespace vorn::postgres::testing
