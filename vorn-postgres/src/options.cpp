/*
 * Connection options are built in layers: environment variables or built-in defaults, then the
 * parts of a URL, then its query parameters in order, and last the password file if no password is
 * set yet. new_without_pgpass lays the first layer and parse_from_url writes the others over it
 * through the public setters, so a later source replaces an earlier one. Options text is the
 * exception, because it accumulates. Bad port or mode text in the environment falls back to a
 * default, while in a URL it ends the parse with a configuration error. fetch_socket derives the
 * socket path from the finished state.
 */
#include "vorn/postgres/options.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "event.h"
#include "vorn/core/parse_int.h"
#include "vorn/core/text.h"
#include "vorn/core/form_urlencoded.h"
#include "vorn/core/url.h"
#include "vorn/core/utf8.h"
#include "vorn/postgres/pgpass.h"

namespace vorn::postgres {
namespace {

constexpr std::string_view kParseTarget = "vorn_postgres::options::parse";
// These names pair by position with the values emitted in parse_from_url, so the two arrays must
// change together.
constexpr std::string_view kUnrecognizedFields[] = {"message", "key", "value"};
constexpr trace::Metadata kUnrecognizedMeta =
    detail::event_metadata(kParseTarget, log::Level::Warn, kUnrecognizedFields, __LINE__);
trace::Callsite g_unrecognized(kUnrecognizedMeta);

// Shown instead of the value of an unrecognised parameter whose key looks like a secret.
constexpr std::string_view kRedacted = "<redacted>";

// Searched in both directions, by word and by mode. The words must stay in lower case, because
// parse_ssl_mode lowers its input before comparing.
constexpr std::pair<std::string_view, PgSslMode> kSslModes[] = {
    {"disable", PgSslMode::Disable}, {"allow", PgSslMode::Allow},         {"prefer", PgSslMode::Prefer},
    {"require", PgSslMode::Require}, {"verify-ca", PgSslMode::VerifyCa}, {"verify-full", PgSslMode::VerifyFull},
};

// A set variable whose value is valid UTF-8.
std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  // An empty value still counts as set, so an empty PGHOST gives an empty host and skips the
  // socket probe.
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Matches anywhere in the lowered key and so hides too much rather than too little: `api_TOKEN`
// matches, and so would `monkey`, which contains `key`.
bool looks_like_secret(std::string_view key) {
  const std::string lower = ascii_lower(key);
  for (std::string_view word : {"pass", "secret", "key", "token"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string os_username() {
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null `found` when the user has no entry, so the return code alone
  // is not enough.
  if (getpwuid_r(geteuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name ||
      !*found->pw_name || !is_valid_utf8(found->pw_name))
    return "unknown";
  // The name points into `buf`, so it has to be copied into the returned string before `buf` is
  // destroyed.
  return found->pw_name;
}

bool entry_exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, and the file type is not checked: a dangling link or a plain file
  // counts as present too.
  return ::lstat(path.c_str(), &st) == 0;
}

// Percent-decoded text that must be UTF-8.
Result<std::string> decode_utf8(std::string_view encoded) {
  std::string decoded = percent_decode(encoded);
  // The check must follow the decoding, since `%FF` is plain ASCII until it turns into the byte
  // 0xFF.
  if (auto checked = validate_utf8(decoded); !checked) return unexpected(Error::config(checked.error()));
  return decoded;
}

// Backslash before each space and backslash, as the server splits `options`.
std::string escape_switch(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Without the backslash a value such as `x -c y=z` would be split and add a switch of its own.
    if (c == ' ' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string_view ssl_mode_name(PgSslMode mode) {
  for (auto [name, m] : kSslModes)
    if (m == mode) return name;
  // Reached only by a mode that has no row in kSslModes, so a new enumerator needs a row there.
  bug("unknown PgSslMode");
}

Result<PgSslMode> parse_ssl_mode(std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (auto [name, mode] : kSslModes)
    if (lower == name) return mode;
  // Quotes the caller's own spelling, `Strict` and not `strict`.
  return unexpected(Error::config(fmt::format("unknown value {} for `ssl_mode`", debug_str(text))));
}

// Returns the first directory that holds a socket file for this port. With port 47113 and
// `/tmp/.s.PGSQL.47113` present the host becomes `/tmp`, whose leading slash fetch_socket later
// recognises.
std::string PgConnectOptions::default_host(std::uint16_t port) {
  const std::string socket_name = fmt::format(".s.PGSQL.{}", port);
  for (std::string_view dir : {"/var/run/postgresql", "/private/tmp", "/tmp"}) {
    if (entry_exists(fmt::format("{}/{}", dir, socket_name))) return std::string(dir);
  }
  return "localhost";
}

PgConnectOptions PgConnectOptions::new_without_pgpass() {
  PgConnectOptions o;
  // The port must be settled before the host, because default_host looks for a file named after
  // it. Text that does not fit 16 bits, such as 70000, gives 5432.
  if (auto port = env_var("PGPORT")) o.port_ = parse_int<std::uint16_t>(*port).value_or(5432);
  if (auto addr = env_var("PGHOSTADDR")) o.host_ = *addr;
  else if (auto host = env_var("PGHOST")) o.host_ = *host;
  else o.host_ = default_host(o.port_);
  if (auto user = env_var("PGUSER")) o.username_ = *user;
  else o.username_ = os_username();
  o.database_ = env_var("PGDATABASE");
  o.password_ = env_var("PGPASSWORD");
  // These variables may hold either a path or the PEM text itself. The setters further down take
  // only a path.
  if (auto v = env_var("PGSSLROOTCERT")) o.ssl_root_cert_ = CertificateInput::from(*v);
  if (auto v = env_var("PGSSLCERT")) o.ssl_client_cert_ = CertificateInput::from(*v);
  if (auto v = env_var("PGSSLKEY")) o.ssl_client_key_ = CertificateInput::from(*v);
  if (auto mode = env_var("PGSSLMODE")) o.ssl_mode_ = parse_ssl_mode(*mode).value_or(PgSslMode::Prefer);
  o.application_name_ = env_var("PGAPPNAME");
  o.options_ = env_var("PGOPTIONS");
  return o;
}

Result<PgConnectOptions> PgConnectOptions::from_str(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed) return unexpected(Error::config(parsed.error()));
  return parse_from_url(*parsed);
}

Result<PgConnectOptions> PgConnectOptions::parse_from_url(const Url& url) {
  // Starting from the environment means that whatever the URL leaves out keeps its environment
  // value.
  PgConnectOptions o = new_without_pgpass();

  if (!url.host.empty()) {
    // Three characters are enough to see a leading slash written as `/` or `%2F`. Such a host
    // fills socket_ and leaves host_ as it was; another host is stored without decoding, so `h%41`
    // stays `h%41`.
    if (percent_decode(url.host.substr(0, 3)).starts_with('/')) o.socket(VORN_TRY(decode_utf8(url.host)));
    else o.host(url.host);
  }
  if (url.port) o.port(*url.port);
  if (!url.username.empty()) o.username(VORN_TRY(decode_utf8(url.username)));
  if (url.password) o.password(VORN_TRY(decode_utf8(*url.password)));
  // All leading slashes go, but inner ones stay: `//app` names `app` and `/a/b` names `a/b`. An
  // empty path keeps PGDATABASE.
  std::string_view path = url.path;
  while (path.starts_with('/')) path.remove_prefix(1);
  if (!path.empty()) o.database(VORN_TRY(decode_utf8(path)));

  // Pairs are applied in order, so the last of a repeated key wins, and they override the URL's
  // own parts: `h/db?dbname=other` connects to `other`.
  for (const auto& pair : parse_form_urlencoded(url.query.value_or(""))) {
    const std::string& key = pair.first;
    const std::string& value = pair.second;
    if (key == "sslmode" || key == "ssl-mode") {
      o.ssl_mode(VORN_TRY(parse_ssl_mode(value)));
    } else if (key == "sslrootcert" || key == "ssl-root-cert" || key == "ssl-ca") {
      o.ssl_root_cert(value);
    } else if (key == "sslcert" || key == "ssl-cert") {
      o.ssl_client_cert(value);
    } else if (key == "sslkey" || key == "ssl-key") {
      o.ssl_client_key(value);
    } else if (key == "statement-cache-capacity") {
      auto capacity = parse_int<std::size_t>(value);
      if (!capacity) return unexpected(Error::config(capacity.error()));
      o.statement_cache_capacity(*capacity);
    } else if (key == "host") {
      // A directory given here does not clear the host from the URL; both are kept, and
      // fetch_socket prefers the socket.
      if (value.starts_with('/')) o.socket(value);
      else o.host(value);
    } else if (key == "hostaddr") {
      // Shares host_ with `host`, so whichever of the two comes later in the query wins.
      if (!is_ip_address(value)) return unexpected(Error::config("invalid IP address syntax"));
      o.host(value);
    } else if (key == "port") {
      auto port = parse_int<std::uint16_t>(value);
      if (!port) return unexpected(Error::config(port.error()));
      o.port(*port);
    } else if (key == "dbname") {
      o.database(value);
    } else if (key == "user") {
      o.username(value);
    } else if (key == "password") {
      o.password(value);
    } else if (key == "application_name") {
      o.application_name(value);
    } else if (key == "options") {
      // Added verbatim after earlier text, PGOPTIONS included: `-c x=0` followed by `-c a=1` gives
      // `-c x=0 -c a=1`.
      if (o.options_) *o.options_ += " " + value;
      else o.options_ = value;
    } else if (key.starts_with("options[")) {
      // Eight is the length of `options[`. For `options[search_path]=app` the rest is
      // `search_path]`, and cutting the bracket leads to `-c search_path=app`.
      std::string_view rest = std::string_view(key).substr(8);
      if (rest.ends_with(']')) o.options({{std::string(rest.substr(0, rest.size() - 1)), value}});
    } else {
      trace::emit_event(g_unrecognized, [&] {
        return std::array<trace::FieldValue, 3>{
            trace::MessageValue{"ignoring unrecognized connect parameter"}, key,
            looks_like_secret(key) ? std::string(kRedacted) : value};
      });
    }
  }
  // Must come last, because the file is searched by the final host, port, username and database.
  return std::move(o).apply_pgpass();
}

PgConnectOptions& PgConnectOptions::apply_pgpass() & {
  if (!password_) {
    password_ = load_password(host_, port_, username_,
                              database_ ? std::optional<std::string_view>(*database_) : std::nullopt);
  }
  return *this;
}
// The inner call goes through `*this`, an lvalue, so it picks the `&` overload and does not
// recurse.
PgConnectOptions PgConnectOptions::apply_pgpass() && { return std::move(apply_pgpass()); }

PgConnectOptions& PgConnectOptions::host(std::string_view host) { host_ = std::string(host); return *this; }
PgConnectOptions& PgConnectOptions::port(std::uint16_t port) { port_ = port; return *this; }
// Takes the directory, not the socket file; fetch_socket adds the file name.
PgConnectOptions& PgConnectOptions::socket(std::filesystem::path dir) { socket_ = std::move(dir); return *this; }
PgConnectOptions& PgConnectOptions::username(std::string_view username) { username_ = std::string(username); return *this; }
PgConnectOptions& PgConnectOptions::password(std::string_view password) { password_ = std::string(password); return *this; }
PgConnectOptions& PgConnectOptions::database(std::string_view database) { database_ = std::string(database); return *this; }
PgConnectOptions& PgConnectOptions::ssl_mode(PgSslMode mode) { ssl_mode_ = mode; return *this; }
PgConnectOptions& PgConnectOptions::ssl_root_cert(std::filesystem::path path) {
  ssl_root_cert_ = CertificateInput(CertificateInput::FilePath{std::move(path)});
  return *this;
}
PgConnectOptions& PgConnectOptions::ssl_client_cert(std::filesystem::path path) {
  ssl_client_cert_ = CertificateInput(CertificateInput::FilePath{std::move(path)});
  return *this;
}
PgConnectOptions& PgConnectOptions::ssl_client_key(std::filesystem::path path) {
  ssl_client_key_ = CertificateInput(CertificateInput::FilePath{std::move(path)});
  return *this;
}
PgConnectOptions& PgConnectOptions::statement_cache_capacity(std::size_t capacity) {
  statement_cache_capacity_ = capacity;
  return *this;
}
PgConnectOptions& PgConnectOptions::application_name(std::string_view name) {
  application_name_ = std::string(name);
  return *this;
}
PgConnectOptions& PgConnectOptions::options(const std::vector<std::pair<std::string, std::string>>& switches) {
  // Repeated calls accumulate. The separator is added only after existing text, so the first
  // switch gets no leading space.
  std::string& text = options_ ? *options_ : options_.emplace();
  for (const auto& [name, value] : switches) {
    if (!text.empty()) text += ' ';
    text += fmt::format("-c {}={}", escape_switch(name), escape_switch(value));
  }
  return *this;
}

// Computed on each call, so a port set later still shows in the file name. An explicit socket
// directory beats a host that starts with a slash; with neither there is no socket path.
std::optional<std::string> PgConnectOptions::fetch_socket() const {
  if (socket_) return fmt::format("{}/.s.PGSQL.{}", socket_->string(), port_);
  if (host_.starts_with('/')) return fmt::format("{}/.s.PGSQL.{}", host_, port_);
  return std::nullopt;
}

}  // namespace vorn::postgres
