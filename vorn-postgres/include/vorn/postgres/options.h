#pragma once
// PgConnectOptions: where and how to open a PostgreSQL session (host and port or a Unix socket
// directory, role, password, database, SSL mode and certificates, statement cache capacity,
// startup parameters, statement logging, time bounds of the connect and of each describe). Built from the PG* environment variables, then a
// database URL and its query parameters, then the password file. A plain value; setters
// change one field and return the options for chaining.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/connection.h"
#include "vorn/core/error.h"
#include "vorn/core/net/tls.h"
#include "vorn/core/task.h"
#include "vorn/core/url.h"

namespace vorn::postgres {

using net::tls::CertificateInput;
class PgConnection;

enum class PgSslMode { Disable, Allow, Prefer, Require, VerifyCa, VerifyFull };

// "disable", "allow", "prefer", "require", "verify-ca", "verify-full"
std::string_view ssl_mode_name(PgSslMode mode);
// Case-insensitive (ASCII); otherwise Error::Configuration "unknown value {:?} for `ssl_mode`".
Result<PgSslMode> parse_ssl_mode(std::string_view text);

class PgConnectOptions {
 public:
  using Connection = PgConnection;

  // From the environment alone; never fails, never reads the password file.
  static PgConnectOptions new_without_pgpass();
  // new_without_pgpass, then the password file.
  static PgConnectOptions from_env() { return new_without_pgpass().apply_pgpass(); }
  // Parses `url` (Error::Configuration when it is not a URL) and applies parse_from_url.
  static Result<PgConnectOptions> from_str(std::string_view url);
  // The environment, overlaid by the URL's parts and then its query parameters in order, then
  // the password file for a password still missing.
  static Result<PgConnectOptions> parse_from_url(const Url& url);
  // The host the socket-directory probe finds for `port`, else "localhost".
  static std::string default_host(std::uint16_t port);

  // Fills a missing password from the password file.
  PgConnectOptions apply_pgpass() &&;
  PgConnectOptions& apply_pgpass() &;

  PgConnectOptions& host(std::string_view host);
  PgConnectOptions& port(std::uint16_t port);
  PgConnectOptions& socket(std::filesystem::path dir);
  PgConnectOptions& username(std::string_view username);
  PgConnectOptions& password(std::string_view password);
  PgConnectOptions& database(std::string_view database);
  PgConnectOptions& ssl_mode(PgSslMode mode);
  PgConnectOptions& ssl_root_cert(std::filesystem::path path);
  PgConnectOptions& ssl_client_cert(std::filesystem::path path);
  PgConnectOptions& ssl_client_key(std::filesystem::path path);
  PgConnectOptions& statement_cache_capacity(std::size_t capacity);
  PgConnectOptions& application_name(std::string_view name);
  // Appends "-c name=value" per pair (space-separated); a space or backslash in a name or value
  // gets a backslash before it, as the server reads `options`.
  PgConnectOptions& options(const std::vector<std::pair<std::string, std::string>>& switches);
  // The bound of establish: the connect, the TLS upgrade, the startup and the authentication.
  // From the URL parameter connect_timeout, else PGCONNECT_TIMEOUT, in seconds as libpq reads
  // them (0 or less: no bound; 1: 2 s). Zero: no bound.
  PgConnectOptions& connect_timeout(std::chrono::milliseconds limit);
  // The bound of each describe of the session. Zero: no bound. A session with a bound also asks
  // the server for a lock_timeout of half of it, unless `options` sets lock_timeout.
  PgConnectOptions& describe_timeout(std::chrono::milliseconds limit);

  const std::string& get_host() const { return host_; }
  std::uint16_t get_port() const { return port_; }
  const std::optional<std::filesystem::path>& get_socket() const { return socket_; }
  const std::string& get_username() const { return username_; }
  const std::optional<std::string>& get_password() const { return password_; }
  const std::optional<std::string>& get_database() const { return database_; }
  PgSslMode get_ssl_mode() const { return ssl_mode_; }
  const std::optional<CertificateInput>& get_ssl_root_cert() const { return ssl_root_cert_; }
  const std::optional<CertificateInput>& get_ssl_client_cert() const { return ssl_client_cert_; }
  const std::optional<CertificateInput>& get_ssl_client_key() const { return ssl_client_key_; }
  std::size_t get_statement_cache_capacity() const { return statement_cache_capacity_; }
  const std::optional<std::string>& get_application_name() const { return application_name_; }
  const std::optional<std::string>& get_extra_float_digits() const { return extra_float_digits_; }
  const std::optional<std::string>& get_options() const { return options_; }
  const LogSettings& get_log_settings() const { return log_settings_; }
  // None when neither the URL nor the environment nor a setter gave one.
  const std::optional<std::chrono::milliseconds>& get_connect_timeout() const { return connect_timeout_; }
  std::chrono::milliseconds get_describe_timeout() const { return describe_timeout_; }
  // The startup parameter "options": `options`, with the lock_timeout a describe bound asks for.
  std::optional<std::string> startup_options() const;

  // PgConnection::establish with these options, which must outlive the task.
  Task<Result<PgConnection>> connect() const;

  // The Unix socket to connect to ("{dir}/.s.PGSQL.{port}" of `socket`, else of a host that
  // begins with '/'), or none for TCP.
  std::optional<std::string> fetch_socket() const;

 private:
  PgConnectOptions() = default;

  std::string host_;
  std::uint16_t port_ = 5432;
  std::optional<std::filesystem::path> socket_;
  std::string username_;
  std::optional<std::string> password_;
  std::optional<std::string> database_;
  PgSslMode ssl_mode_ = PgSslMode::Prefer;
  std::optional<CertificateInput> ssl_root_cert_;
  std::optional<CertificateInput> ssl_client_cert_;
  std::optional<CertificateInput> ssl_client_key_;
  std::size_t statement_cache_capacity_ = 100;
  std::optional<std::string> application_name_;
  std::optional<std::string> extra_float_digits_ = std::string("2");
  std::optional<std::string> options_;
  LogSettings log_settings_;
  std::optional<std::chrono::milliseconds> connect_timeout_;
  std::chrono::milliseconds describe_timeout_{0};
};

}  // namespace vorn::postgres
