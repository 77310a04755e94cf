/*
 * These tests check how environment, URL, query parameters and password file combine into
 * connection options. The fixture first removes the PostgreSQL variables and points HOME at a
 * temporary directory, so results don't depend on the machine's own settings. Most tests then set
 * a few variables or parse a URL and compare the getters. Larger groups are tables of inputs with
 * their expected values, and the failure text names the input. The tests change the process
 * environment and one file in `/tmp`, so they can't share a process in parallel.
 */
#include "vorn/postgres/options.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/env.h"
#include "testing/log_capture.h"

namespace vorn::postgres {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Has to name each PG variable that the options code and the password lookup read, or a
// developer's own setting would leak into the results.
constexpr const char* kPgVars[] = {"PGHOST",        "PGHOSTADDR", "PGPORT",    "PGUSER",   "PGPASSWORD",
                                   "PGDATABASE",    "PGSSLMODE",  "PGSSLROOTCERT", "PGSSLCERT", "PGSSLKEY",
                                   "PGAPPNAME",     "PGOPTIONS",  "PGPASSFILE"};

// A clean PostgreSQL environment with an empty HOME (no password file) and a port whose socket
// file exists nowhere.
class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    for (const char* v : kPgVars) env_.unset(v);
    // PGPORT is in the list above, so it must be set after the loop that unsets it.
    env_.set("HOME", home_.path().string()).set("PGPORT", "47113");
  }
  static std::string text(const Error& e) { return e.display(); }
  // The prefix shows which form the certificate took, so one string comparison checks both the
  // form and the content.
  static std::string file_of(const std::optional<CertificateInput>& c) {
    if (!c) return "<none>";
    if (const auto* f = c->file_path()) return "file:" + f->path.string();
    const auto& b = c->inline_pem()->bytes;
    return "pem:" + std::string(b.begin(), b.end());
  }

  TempDir home_;
  // Declared after home_ and therefore destroyed before it, so the directory outlives the scope in
  // which HOME names it.
  ScopedEnv env_;
};

TEST_F(OptionsTest, EnvironmentDefaults) {
  // The fixture's port has to go, or the built-in 5432 would never be seen.
  env_.unset("PGPORT");
  auto o = PgConnectOptions::new_without_pgpass();
  EXPECT_EQ(o.get_port(), 5432);
  // The name comes from the account that runs the test, so only its presence can be checked.
  EXPECT_FALSE(o.get_username().empty());
  EXPECT_EQ(o.get_database(), std::nullopt);
  EXPECT_EQ(o.get_password(), std::nullopt);
  EXPECT_EQ(o.get_socket(), std::nullopt);
  EXPECT_EQ(o.get_ssl_mode(), PgSslMode::Prefer);
  EXPECT_EQ(o.get_statement_cache_capacity(), 100u);
  EXPECT_EQ(o.get_extra_float_digits(), "2");
  EXPECT_EQ(o.get_options(), std::nullopt);

  // Needed for the host check: on port 5432 a running local server could make the probe return a
  // socket directory.
  env_.set("PGPORT", "47113");
  EXPECT_EQ(PgConnectOptions::new_without_pgpass().get_host(), "localhost");
}

TEST_F(OptionsTest, EnvironmentVariables) {
  auto run = [&](const std::vector<std::pair<const char*, const char*>>& vars) {
    // The options are built before `scoped` is destroyed, so one call's variables do not reach the
    // next.
    ScopedEnv scoped;
    for (auto [k, v] : vars) scoped.set(k, v);
    return PgConnectOptions::new_without_pgpass();
  };
  // The address wins over the name when both are set.
  EXPECT_EQ(run({{"PGHOST", "db"}, {"PGHOSTADDR", "10.1.1.1"}}).get_host(), "10.1.1.1");
  // Set but empty is still a value, so there is no fallback to `localhost`.
  EXPECT_EQ(run({{"PGHOST", ""}}).get_host(), "");
  // 70000 is above 65535, the largest 16-bit port, and is treated like a word that is no number.
  EXPECT_EQ(run({{"PGPORT", "70000"}}).get_port(), 5432);
  EXPECT_EQ(run({{"PGPORT", "word"}}).get_port(), 5432);
  EXPECT_EQ(run({{"PGPORT", "6000"}}).get_port(), 6000);
  EXPECT_EQ(run({{"PGUSER", "bob"}}).get_username(), "bob");
  EXPECT_EQ(run({{"PGUSER", "\xFF"}}).get_username(), PgConnectOptions::new_without_pgpass().get_username())
      << "a value that is not UTF-8 counts as unset";
  EXPECT_EQ(run({{"PGSSLMODE", "VERIFY-CA"}}).get_ssl_mode(), PgSslMode::VerifyCa);
  EXPECT_EQ(run({{"PGSSLMODE", "strict"}}).get_ssl_mode(), PgSslMode::Prefer);
  EXPECT_EQ(run({{"PGOPTIONS", "-c a=b\\ c"}}).get_options(), "-c a=b\\ c");
  auto o = run({{"PGDATABASE", "app"}, {"PGPASSWORD", "pw"}, {"PGAPPNAME", "tool"},
                {"PGSSLROOTCERT", " -----BEGIN CERTIFICATE-----\nx\n-----END CERTIFICATE----- "},
                {"PGSSLCERT", "/c.pem"}, {"PGSSLKEY", "key.pem"}});
  EXPECT_EQ(o.get_database(), "app");
  EXPECT_EQ(o.get_password(), "pw");
  EXPECT_EQ(o.get_application_name(), "tool");
  // The spaces around the PEM text are kept, yet they do not stop it from being recognised as
  // inline text.
  EXPECT_EQ(file_of(o.get_ssl_root_cert()), "pem: -----BEGIN CERTIFICATE-----\nx\n-----END CERTIFICATE----- ");
  EXPECT_EQ(file_of(o.get_ssl_client_cert()), "file:/c.pem");
  EXPECT_EQ(file_of(o.get_ssl_client_key()), "file:key.pem");
}

TEST_F(OptionsTest, SocketDirectoryProbe) {
  // A plain file is enough here, because the probe only asks whether an entry of that name exists.
  // Its port must match the fixture's PGPORT.
  const std::string socket_file = "/tmp/.s.PGSQL.47113";
  // Stops the test before it could overwrite and then delete a file that was already there.
  ASSERT_FALSE(std::filesystem::exists(socket_file));
  std::ofstream(socket_file).put('x');
  auto o = PgConnectOptions::new_without_pgpass();
  // Removed before the expectations run, so a failed one leaves nothing in `/tmp`. The options
  // already hold the probed host.
  std::filesystem::remove(socket_file);
  EXPECT_EQ(o.get_host(), "/tmp");
  EXPECT_EQ(o.fetch_socket(), "/tmp/.s.PGSQL.47113");
  env_.set("PGPORT", "47114");
  EXPECT_EQ(PgConnectOptions::new_without_pgpass().get_host(), "localhost");
}

TEST_F(OptionsTest, UrlCases) {
  struct Case {
    std::string url;
    std::string host;
    std::uint16_t port;
    std::string username;
    std::optional<std::string> password;
    std::optional<std::string> database;
    std::optional<std::string> socket;
  };
  // Cases without a username expect the account's name, which differs between machines and so is
  // computed here.
  const std::string user = PgConnectOptions::new_without_pgpass().get_username();
  // A host that decodes to a path fills only the socket, which is why the first row still expects
  // `localhost` from the environment. Usernames and passwords are decoded (`a%2Bb` becomes `a+b`)
  // but host names are not. The row with `dbname`, `user`, `port` and `host` shows the query
  // overriding every part before it.
  const Case cases[] = {
      {"postgres://%2Fvar%2Frun%2Fpostgresql/app", "localhost", 47113, user, {}, "app", "/var/run/postgresql"},
      {"postgres://h/app?host=/var/run/postgresql", "h", 47113, user, {}, "app", "/var/run/postgresql"},
      {"postgres://a%2Bb@h:6000//app", "h", 6000, "a+b", {}, "app", {}},
      {"postgres://u:p%3Aq@h/", "h", 47113, "u", "p:q", {}, {}},
      {"postgres://[::1]:5433/a/b", "[::1]", 5433, user, {}, "a/b", {}},
      {"postgres://h%41/x", "h%41", 47113, user, {}, "x", {}},
      {"postgresql://h/db?dbname=other&user=me&password=pw&port=7000&host=other", "other", 7000, "me", "pw", "other", {}},
      {"postgres://h?hostaddr=10.0.0.5", "10.0.0.5", 47113, user, {}, {}, {}},
      {"postgres://h?hostaddr=::1", "::1", 47113, user, {}, {}, {}},
      {"mysql://h/x", "h", 47113, user, {}, "x", {}},
  };
  for (const Case& c : cases) {
    auto o = PgConnectOptions::from_str(c.url);
    // Has to be an ASSERT, since the lines below dereference the result.
    ASSERT_TRUE(o) << c.url << ": " << o.error().display();
    EXPECT_EQ(o->get_host(), c.host) << c.url;
    EXPECT_EQ(o->get_port(), c.port) << c.url;
    EXPECT_EQ(o->get_username(), c.username) << c.url;
    EXPECT_EQ(o->get_password(), c.password) << c.url;
    EXPECT_EQ(o->get_database(), c.database) << c.url;
    // Converted from a path to text so that it can be compared with the table's optional string.
    std::optional<std::string> socket;
    if (o->get_socket()) socket = o->get_socket()->string();
    EXPECT_EQ(socket, c.socket) << c.url;
  }
}

TEST_F(OptionsTest, QueryParameters) {
  // Mixes both spellings of the keys. In a query `+` means a space, so the root certificate value
  // arrives as `-----BEGIN X-----`.
  auto o = PgConnectOptions::from_str(
               "postgres://h/?sslmode=VERIFY-FULL&sslrootcert=-----BEGIN+X-----&ssl-cert=c.pem&sslkey=k.pem"
               "&statement-cache-capacity=7&application_name=a&application_name=b")
               .value();
  EXPECT_EQ(o.get_ssl_mode(), PgSslMode::VerifyFull);
  // Looks like PEM text but is still taken as a file name, unlike the same kind of value in
  // PGSSLROOTCERT.
  EXPECT_EQ(file_of(o.get_ssl_root_cert()), "file:-----BEGIN X-----");
  EXPECT_EQ(file_of(o.get_ssl_client_cert()), "file:c.pem");
  EXPECT_EQ(file_of(o.get_ssl_client_key()), "file:k.pem");
  EXPECT_EQ(o.get_statement_cache_capacity(), 7u);
  // The later of two equal keys wins.
  EXPECT_EQ(o.get_application_name(), "b");

  // `options=` text is joined with a space and otherwise left alone, while the bracket form builds
  // a `-c` switch. An empty first `options=` counts as set, hence the leading space in the last
  // row.
  const std::pair<std::string_view, std::optional<std::string>> options_cases[] = {
      {"options=-c+a%3D1&options=-c+b%3D2", "-c a=1 -c b=2"},
      {"options[search_path]=app", "-c search_path=app"},
      {"options=-c+x%3D0&options[search_path]=app", "-c x=0 -c search_path=app"},
      {"options[search_path=app", std::nullopt},
      {"options=", ""},
      {"options=&options=-c+a%3D1", " -c a=1"},
  };
  for (auto [query, want] : options_cases)
    EXPECT_EQ(PgConnectOptions::from_str("postgres://h/?" + std::string(query)).value().get_options(), want) << query;

  // The environment's switches come first and the URL's follow, where other parameters would
  // replace the value.
  env_.set("PGOPTIONS", "-c x=0");
  EXPECT_EQ(PgConnectOptions::from_str("postgres://h/?options=-c+a%3D1&options=-c+b%3D2").value().get_options(),
            "-c x=0 -c a=1 -c b=2");
}

TEST_F(OptionsTest, OptionsSwitchValuesWithSpacesOrBackslashesAreEscaped) {
  auto o = PgConnectOptions::from_str("postgres://h/?options[search_path]=a+b,c%5Cd").value();
  EXPECT_EQ(o.get_options(), "-c search_path=a\\ b,c\\\\d");
  auto set = PgConnectOptions::new_without_pgpass();
  set.options({{"application_name", "x -c y=z"}});
  // The escaped spaces keep this a single switch, although the value contains `-c y=z`.
  EXPECT_EQ(set.get_options(), "-c application_name=x\\ -c\\ y=z");
  EXPECT_EQ(PgConnectOptions::from_str("postgres://h/?options=-c+a%3Db%5C+c").value().get_options(), "-c a=b\\ c")
      << "options= stays verbatim";
}

TEST_F(OptionsTest, ConfigurationErrors) {
  // `%FF` can never begin a UTF-8 sequence, whereas `%C3` begins a two-byte one that is cut short,
  // so their messages differ. The port 70000 gives one message as a query parameter and another in
  // the host part, where URL parsing itself rejects it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"postgres://h/?sslmode=Strict", "error with configuration: unknown value \"Strict\" for `ssl_mode`"},
      {"postgres://h/?port=70000", "error with configuration: number too large to fit in target type"},
      {"postgres://h/?port=", "error with configuration: cannot parse integer from empty string"},
      {"postgres://h/?statement-cache-capacity=-1", "error with configuration: invalid digit found in string"},
      {"postgres://h/?hostaddr=db.example", "error with configuration: invalid IP address syntax"},
      {"postgres://h:70000/", "error with configuration: invalid port number"},
      {"postgres://%FF@h/", "error with configuration: invalid utf-8 sequence of 1 bytes from index 0"},
      {"postgres://h/%C3", "error with configuration: incomplete utf-8 byte sequence from index 0"},
      {"not a url", "error with configuration: relative URL without a base"},
  };
  for (auto [url, want] : cases) {
    auto o = PgConnectOptions::from_str(url);
    // The error may be read only when there is no value, so the test must stop here otherwise.
    ASSERT_FALSE(o) << url;
    EXPECT_EQ(o.error().kind(), Error::Kind::Configuration) << url;
    EXPECT_EQ(text(o.error()), want) << url;
  }
}

TEST_F(OptionsTest, UnrecognizedParameterIsLoggedAndSecretLookingValuesAreNot) {
  log::IsolatedFacades isolated;
  // Level and target are those of the unrecognised-parameter event. The event for a missing
  // password file has a different target and the lower Debug level.
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Warn, "vorn_postgres::options::parse");
  trace::DefaultGuard guard(collector);
  auto o = PgConnectOptions::from_str("postgres://h/?colour=blue&passwd=hunter2&options[x=1&sslpassword=x&api_TOKEN=t").value();
  auto events = collector->events();
  ASSERT_EQ(events.size(), 4u) << "an options[ key without its bracket is dropped silently";
  const std::pair<std::string, std::string> want[] = {
      {"colour", "blue"}, {"passwd", "<redacted>"}, {"sslpassword", "<redacted>"}, {"api_TOKEN", "<redacted>"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].level, log::Level::Warn);
    ASSERT_EQ(events[i].fields.size(), 3u);
    EXPECT_EQ(std::get<trace::MessageValue>(events[i].fields[0].second).text, "ignoring unrecognized connect parameter");
    EXPECT_EQ(events[i].fields[1].first, "key");
    EXPECT_EQ(std::get<std::string>(events[i].fields[1].second), want[i].first);
    EXPECT_EQ(events[i].fields[2].first, "value");
    EXPECT_EQ(std::get<std::string>(events[i].fields[2].second), want[i].second);
  }
  // Neither `passwd` nor `sslpassword` is a key for the password, so their values are not used.
  EXPECT_EQ(o.get_password(), std::nullopt);
}

TEST_F(OptionsTest, PasswordFileFillsOnlyAMissingPassword) {
  // The fields are host, port, database, username and password, and the port is the fixture's
  // PGPORT. The file is read only if group and others have no permission bits on it.
  home_.write(".pgpass", "h:47113:app:u:from-file\n");
  EXPECT_EQ(PgConnectOptions::from_str("postgres://u@h/app").value().get_password(), "from-file");
  EXPECT_EQ(PgConnectOptions::from_str("postgres://u@h/app?password=q").value().get_password(), "q");
  EXPECT_EQ(PgConnectOptions::from_str("postgres://u:url@h/app").value().get_password(), "url");
  // The line names database `app`, so a connection to `other` finds no password.
  EXPECT_EQ(PgConnectOptions::from_str("postgres://u@h/other").value().get_password(), std::nullopt);
  env_.set("PGPASSWORD", "env");
  // A password from the environment also counts as present and keeps the file from being
  // consulted.
  EXPECT_EQ(PgConnectOptions::from_str("postgres://u@h/app").value().get_password(), "env");
}

TEST_F(OptionsTest, FetchSocket) {
  auto o = PgConnectOptions::new_without_pgpass();
  // The setters change `o` itself and return a reference to it, so the later steps build on this
  // port.
  o.host("db").port(5433);
  EXPECT_EQ(o.fetch_socket(), std::nullopt);
  o.host("/run/pg");
  EXPECT_EQ(o.fetch_socket(), "/run/pg/.s.PGSQL.5433");
  // The host is still a directory here, which shows that the explicit socket takes precedence.
  o.socket("/sock");
  EXPECT_EQ(o.fetch_socket(), "/sock/.s.PGSQL.5433");
}

TEST(PgSslMode, ParsesEveryWordInAnyCase) {
  for (auto [word, mode] : std::initializer_list<std::pair<std::string_view, PgSslMode>>{
           {"disable", PgSslMode::Disable}, {"Allow", PgSslMode::Allow}, {"PREFER", PgSslMode::Prefer},
           {"require", PgSslMode::Require}, {"verify-CA", PgSslMode::VerifyCa}, {"verify-full", PgSslMode::VerifyFull}}) {
    EXPECT_EQ(parse_ssl_mode(word).value(), mode) << word;
  }
  // The message shows the rejected word in quotes, with its inner quote escaped.
  EXPECT_EQ(parse_ssl_mode("a\"b").error().display(), "error with configuration: unknown value \"a\\\"b\" for `ssl_mode`");
}

}  // namespace
}  // namespace vorn::postgres
