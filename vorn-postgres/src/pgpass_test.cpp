/*
 * Exercises the password lookup at three depths: one line of text, a stream of lines, and the
 * files chosen through `PGPASSFILE` and `HOME`. The line and stream tests pass text straight in.
 * The file tests share a fixture that points both variables into a temporary directory and
 * captures log events, so they check what is reported as well as what is returned.
 */
#include "vorn/postgres/pgpass.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/env.h"
#include "testing/log_capture.h"

namespace vorn::postgres {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The defaults describe one connection, so a test names only what it varies. A `db` of `nullopt`
// is passed on as a connection without a database.
std::optional<std::string> line(std::string_view text, std::string_view host = "localhost", std::uint16_t port = 5432,
                                std::string_view user = "alice", std::optional<std::string_view> db = "app") {
  return load_password_from_line(text, host, port, user, db);
}

TEST(PgpassLine, MatchingRules) {
  struct Case {
    std::string_view line;
    std::optional<std::string_view> database;
    // `nullopt` means the line gives no password, while an empty string is a password that was
    // found.
    std::optional<std::string> password;
  };
  // Ports compare as text, so `05432` does not match 5432. Before the password a backslash is
  // dropped and the next character kept, so `loc\alhost` matches localhost; the password itself is
  // taken raw, colons and backslashes included. Without a database, an empty field or `*` matches
  // but `app` does not. Leading spaces count as part of the host.
  const Case cases[] = {
      {"localhost:5432:app:alice:secret", "app", "secret"},
      {"*:*:*:*:any", "app", "any"},
      {"*:*:*:*:any", std::nullopt, "any"},
      {"localhost:5432::alice:nodb", std::nullopt, "nodb"},
      {"localhost:5432:app:alice:nodb", std::nullopt, std::nullopt},
      {"localhost:05432:app:alice:x", "app", std::nullopt},
      {"LOCALHOST:5432:app:alice:x", "app", std::nullopt},
      {"localhost:5432:app:alice:a:b\\c\\:d", "app", "a:b\\c\\:d"},
      {"\\*:5432:app:alice:escaped-star", "app", "escaped-star"},
      {"loc\\alhost:5432:app:alice:dropped-backslash", "app", "dropped-backslash"},
      {"localhost:5432:app:alice:", "app", ""},
      {"  localhost:5432:app:alice:indented", "app", std::nullopt},
      {"   # comment:*:*:*:x", "app", std::nullopt},
      {"", "app", std::nullopt},
      {"   ", "app", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(line(c.line, "localhost", 5432, "alice", c.database), c.password) << c.line;
  // `\:` stands for a colon inside the field instead of ending it, and a doubled backslash stands
  // for a single one.
  EXPECT_EQ(line("my\\:host:5432:app:alice:colon", "my:host"), "colon");
  EXPECT_EQ(line("a\\\\b:5432:app:alice:backslash", "a\\b"), "backslash");
}

// Both lines lack the fifth field. The first matches host, port and database, so the search for
// the end of the user field fails and is reported; the second already differs at the host and is
// dropped silently.
TEST(PgpassLine, MalformedLineIsReportedWithoutItsTextOnlyWhenMatchingReachesIt) {
  log::IsolatedFacades isolated;
  auto collector = std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace);
  trace::DefaultGuard guard(collector);
  EXPECT_EQ(line("localhost:5432:app:s3cret"), std::nullopt);
  EXPECT_EQ(line("otherhost:5432:app:s3cret"), std::nullopt);
  auto events = collector->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(events[0].target, "vorn_postgres::options::pgpass");
  // With the message as the only field, the line's text, which may hold a password, has no other
  // field to appear in.
  ASSERT_EQ(events[0].fields.size(), 1u);
  EXPECT_EQ(std::get<trace::MessageValue>(events[0].fields[0].second).text, "Malformed line in pgpass file");
}

TEST(PgpassReader, LineEndsCommentsAndFirstMatch) {
  // A `\r` is removed only together with a following `\n`, so `cr\r` at the end of input keeps it.
  // Bytes that are not UTF-8 end the search when they are reached: a match before them is still
  // returned, one after them is not.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"localhost:5432:app:alice:crlf\r\n", "crlf"},
      {"localhost:5432:app:alice:last", "last"},
      {"localhost:5432:app:alice:cr\r", "cr\r"},
      {"#localhost:5432:app:alice:commented\nlocalhost:5432:app:alice:second\nlocalhost:5432:app:alice:third\n",
       "second"},
      {"localhost:5432:app:alice:before\n\xFF\xFE\n", "before"},
      {"\xFF\xFE\nlocalhost:5432:app:alice:after\n", std::nullopt},
      {"other:1:app:alice:x\n\n*:*:*:*:fallback\n", "fallback"},
  };
  for (auto [text, want] : cases) {
    std::istringstream in{std::string(text)};
    EXPECT_EQ(load_password_from_reader(in, "localhost", 5432, "alice", "app"), want) << text;
  }
}

// Members are destroyed in reverse order, so the environment is restored before the directory it
// pointed to is removed. `collector_` must stay above `guard_`, which is built from it.
class PgpassFile : public ::testing::Test {
 protected:
  std::vector<trace::CapturedEvent> events() const { return collector_->events(); }
  // Expects the message to be the first field of the event.
  static std::string message(const trace::CapturedEvent& e) {
    return std::get<trace::MessageValue>(e.fields[0].second).text;
  }
  static std::string field(const trace::CapturedEvent& e, std::string_view name) {
    for (const auto& [n, v] : e.fields)
      if (n == name) return std::get<std::string>(v);
    return "<missing>";
  }

  log::IsolatedFacades isolated_;
  std::shared_ptr<trace::CaptureCollector> collector_ =
      std::make_shared<trace::CaptureCollector>(log::LevelFilter::Trace, "vorn_postgres::options::pgpass");
  trace::DefaultGuard guard_{collector_};
  TempDir home_;
  ScopedEnv env_;
};

TEST_F(PgpassFile, PermissionsMustBeOwnerOnly) {
  using std::filesystem::perms;
  // Unsetting `PGPASSFILE` keeps a value from the surrounding environment from being tried first.
  env_.set("HOME", home_.path().string()).unset("PGPASSFILE");
  const auto path = home_.write(".pgpass", "*:*:*:*:pw\n", perms::owner_read | perms::owner_write | perms::group_read |
                                                              perms::others_read);
  EXPECT_EQ(load_password("h", 1, "u", std::nullopt), std::nullopt);
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Warn);
  EXPECT_EQ(message(logged[0]), "Ignoring path. Permissions are not strict enough");
  EXPECT_EQ(field(logged[0], "path"), path.string());
  // The full file mode in octal: 100 marks a regular file, 644 is the permission bits set above.
  EXPECT_EQ(field(logged[0], "permissions"), "100644");

  // Only the mode changes, to 0600 and then 0400, which shows that the content was not the reason
  // for the refusal.
  for (perms mode : {perms::owner_read | perms::owner_write, perms::owner_read}) {
    std::filesystem::permissions(path, mode);
    EXPECT_EQ(load_password("h", 1, "u", std::nullopt), "pw");
  }
}

TEST_F(PgpassFile, PgpassfileFirstThenHome) {
  home_.write(".pgpass", "*:*:*:*:from-home\n");
  env_.set("HOME", home_.path().string());

  env_.set("PGPASSFILE", (home_.path() / "missing").string());
  EXPECT_EQ(load_password("h", 1, "u", std::nullopt), "from-home");
  auto logged = events();
  // The single event belongs to the missing file; the successful read from `HOME` logs nothing.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Debug);
  EXPECT_EQ(message(logged[0]), "`.pgpass` file not found");
  EXPECT_EQ(field(logged[0], "path"), (home_.path() / "missing").string());

  env_.set("PGPASSFILE", home_.write("named", "h:1::u:from-named\n").string());
  EXPECT_EQ(load_password("h", 1, "u", std::nullopt), "from-named");
  // The named file exists but holds no line for this host, and the lookup still goes on to the
  // home file.
  EXPECT_EQ(load_password("other", 1, "u", std::nullopt), "from-home");
}

TEST_F(PgpassFile, FileThatCannotBeOpenedIsAWarningWithTheOsError) {
  const auto plain = home_.write("plain", "");
  // `plain` is a regular file, so using it as a directory fails with ENOTDIR. That is a warning,
  // unlike a file that is simply absent, which is logged at debug level.
  env_.set("HOME", (home_.path() / "nohome").string()).set("PGPASSFILE", (plain / "x").string());
  EXPECT_EQ(load_password("h", 1, "u", std::nullopt), std::nullopt);
  auto logged = events();
  ASSERT_EQ(logged.size(), 2u);  // then ~/.pgpass is not found
  EXPECT_EQ(logged[0].level, log::Level::Warn);
  EXPECT_EQ(message(logged[0]),
            "Failed to open `.pgpass` file: Os { code: 20, kind: NotADirectory, message: \"Not a directory\" }");
  EXPECT_EQ(logged[1].level, log::Level::Debug);
}

}  // namespace
}  // namespace vorn::postgres
