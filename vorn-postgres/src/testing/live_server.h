#pragma once
// The throwaway PostgreSQL servers of tools/pg-test-server, found through the VORN_TEST_PG_*
// variables (VORN_TEST_PG_NOTLS_* for the server without TLS). A test that needs one and does
// not find it skips, except under CI, where it fails.

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vorn/core/parse_int.h"

namespace vorn::postgres::testing {

struct LiveServer {
  std::string host;
  std::uint16_t port = 0;
  std::string socket_dir;
  std::string password;
  std::string root_cert, client_cert, client_key;  // empty without TLS
  bool ipv6 = false;                                // also listening on ::1
};

inline std::optional<LiveServer> find_live_server(const std::string& prefix) {
  auto get = [&](const char* name) -> std::string {
    const char* v = std::getenv((prefix + name).c_str());
    return v ? v : "";
  };
  LiveServer s;
  s.host = get("HOST");
  auto port = parse_int<std::uint16_t>(get("PORT"));
  if (s.host.empty() || !port) return std::nullopt;
  s.port = *port;
  s.socket_dir = get("SOCKET_DIR");
  s.password = get("PASSWORD");
  s.root_cert = get("ROOT_CERT");
  s.client_cert = get("CLIENT_CERT");
  s.client_key = get("CLIENT_KEY");
  s.ipv6 = get("IPV6") == "1";
  return s;
}

}  // namespace vorn::postgres::testing

// Declares `var` as the live server of `prefix`, or skips (fails under CI) the test.
#define VORN_REQUIRE_LIVE_SERVER(var, prefix)                                                          \
  auto var##_found = ::vorn::postgres::testing::find_live_server(prefix);                             \
  if (!var##_found) {                                                                                 \
    if (std::getenv("CI")) FAIL() << "no PostgreSQL test server (" prefix "*); start tools/pg-test-server"; \
    GTEST_SKIP() << "no PostgreSQL test server (" prefix "*); start tools/pg-test-server";            \
  }                                                                                                   \
  const ::vorn::postgres::testing::LiveServer& var = *var##_found
