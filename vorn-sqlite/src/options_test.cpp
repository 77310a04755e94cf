/*
 * Checks how URLs become SqliteConnectOptions and how EstablishParams turns those options into
 * open flags and a file name. The larger tests walk a table of cases and attach the URL or
 * expected text to their checks, so a failure names its row. Error cases compare the full message
 * as well as the error's type, which makes the wording part of the tested behaviour.
 */
#include "vorn/sqlite/options.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "vorn/sqlite/connection.h"

namespace vorn::sqlite {
namespace {

// One URL with the values expected in the parsed options. An empty vfs initializer means that no
// vfs was given, which differs from an empty string: a bare vfs parameter yields "".
struct UrlCase {
  const char* url;
  const char* filename;
  bool in_memory, read_only, create_if_missing, shared_cache, immutable;
  std::optional<std::string> vfs;
};

TEST(SqliteConnectOptions, UrlForms) {
  const UrlCase cases[] = {
      {"sqlite://%3Amemory%3A", ":memory:", false, false, false, false, false, {}},
      {"sqlite://a%20b.db", "a b.db", false, false, false, false, false, {}},
      {"sqlite://a+b.db", "a+b.db", false, false, false, false, false, {}},
      {"sqlite://a%2.db%zz", "a%2.db%zz", false, false, false, false, false, {}},
      {"sqlite:", "", false, false, false, false, false, {}},
      {"sqlite://data.db?", "data.db", false, false, false, false, false, {}},
      {"sqlite://sqlite://data.db", "data.db", false, false, false, false, false, {}},
      {"sqlite:sqlite:data.db", "data.db", false, false, false, false, false, {}},
      {"Sqlite://data.db", "Sqlite://data.db", false, false, false, false, false, {}},
      {"data.db", "data.db", false, false, false, false, false, {}},
      {"sqlite://data.db?mode=memory", "data.db", true, false, false, true, false, {}},
      {"sqlite://data.db?mode=ro&mode=rwc", "data.db", false, true, true, false, false, {}},
      {"sqlite://data.db?mode=rw&&cache=shared&cache=private", "data.db", false, false, false, false, false, {}},
      {"sqlite://data.db?cache=shared", "data.db", false, false, false, true, false, {}},
      {"sqlite://d.db?immutable=1&vfs=unix%2Ddotfile", "d.db", false, false, false, false, true, "unix-dotfile"},
      {"sqlite://d.db?immutable=true&immutable=0&vfs", "d.db", false, false, false, false, false, ""},
      {"sqlite:///tmp/x.db?vfs=a+b", "/tmp/x.db", false, false, false, false, false, "a b"},
  };
  for (const UrlCase& c : cases) {
    auto o = SqliteConnectOptions::from_str(c.url);
    ASSERT_TRUE(o) << c.url << ": " << o.error().display();
    EXPECT_EQ(o->filename, c.filename) << c.url;
    EXPECT_EQ(o->in_memory, c.in_memory) << c.url;
    EXPECT_EQ(o->read_only, c.read_only) << c.url;
    EXPECT_EQ(o->create_if_missing, c.create_if_missing) << c.url;
    EXPECT_EQ(o->shared_cache, c.shared_cache) << c.url;
    EXPECT_EQ(o->immutable, c.immutable) << c.url;
    EXPECT_EQ(o->vfs, c.vfs) << c.url;
  }
}

TEST(SqliteConnectOptions, InMemoryNamesAreNumberedPerProcess) {
  auto a = SqliteConnectOptions::from_str("sqlite::memory:");
  auto b = SqliteConnectOptions::from_str("sqlite://:memory:");
  // The cache parameter is applied after the database name, so it can switch off the shared cache
  // that :memory: turned on.
  auto c = SqliteConnectOptions::from_str("sqlite::memory:?cache=private");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a->in_memory && a->shared_cache && b->in_memory && b->shared_cache);
  ASSERT_TRUE(a->filename.starts_with("file:vorn-in-memory-"));
  // The prefix is 20 characters long, so the rest is the number. It is read rather than assumed to
  // be 0, because the counter is shared by the whole process and other tests may have advanced it.
  // The check for n + 1 needs a and b to be parsed with no other in-memory URL between them.
  std::uint64_t n = std::stoull(a->filename.substr(20));
  EXPECT_EQ(b->filename, "file:vorn-in-memory-" + std::to_string(n + 1));
  EXPECT_TRUE(c->in_memory);
  EXPECT_FALSE(c->shared_cache);
}

TEST(SqliteConnectOptions, ErrorTexts) {
  // Parameter names and values are matched by case, and parsing stops at the first error:
  // mode=ro&bogus=1&mode=x reports bogus, not the later mode. Values are quoted in escaped form,
  // so a quote, backslash, tab or NUL stays visible, and the byte FF, which is not valid UTF-8,
  // appears as the replacement character.
  const std::pair<const char*, const char*> cases[] = {
      {"sqlite://data.db?mode=RO", "error with configuration: unknown value \"RO\" for `mode`"},
      {"sqlite://data.db?Mode=ro", "error with configuration: unknown query parameter `Mode` while parsing connection URL"},
      {"sqlite://data.db?cache=none", "error with configuration: unknown value \"none\" for `cache`"},
      {"sqlite://data.db?immutable=yes", "error with configuration: unknown value \"yes\" for `immutable`"},
      {"sqlite://data.db?mode=a%22b%5C%09%FF", "error with configuration: unknown value \"a\\\"b\\\\\\t\xEF\xBF\xBD\" for `mode`"},
      {"sqlite://x%FF.db", "error with configuration: invalid utf-8 sequence of 1 bytes from index 1"},
      {"sqlite://x%E2%82", "error with configuration: incomplete utf-8 byte sequence from index 1"},
      {"sqlite://d.db?mode=ro&bogus=1&mode=x", "error with configuration: unknown query parameter `bogus` while parsing connection URL"},
      // A NUL in any value: SQLite would cut the name short at it.
      {"sqlite://data.db?vfs=unix%00x", "error with configuration: value \"unix\\0x\" for `vfs` must not contain nul bytes"},
      {"sqlite://data.db?mode=ro%00", "error with configuration: unknown value \"ro\\0\" for `mode`"},
      {"sqlite://data.db?immutable=1%00", "error with configuration: unknown value \"1\\0\" for `immutable`"},
  };
  for (auto [url, text] : cases) {
    auto o = SqliteConnectOptions::from_str(url);
    ASSERT_FALSE(o) << url;
    EXPECT_NE(o.error().as<Error::Configuration>(), nullptr) << url;
    EXPECT_EQ(o.error().display(), text) << url;
  }
}

TEST(SqliteConnectOptions, PragmaStringOfTheDefaults) {
  std::string text = SqliteConnectOptions().pragma_string();
  EXPECT_EQ(text, "PRAGMA foreign_keys = ON; ");
  // The 26 characters include the space after the semicolon, which separates one statement from
  // the next.
  EXPECT_EQ(text.size(), 26u);
  SqliteConnectOptions o;
  ASSERT_EQ(o.pragmas.size(), 16u);
  // Slot 12 is the position of journal_mode in the key list, counting from 0. Inserting a key
  // ahead of it breaks this test.
  o.pragmas[12].second = "WAL";  // journal_mode keeps its slot, before foreign_keys
  EXPECT_EQ(o.pragmas[12].first, "journal_mode");
  EXPECT_EQ(o.pragma_string(), "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; ");
}

struct FlagsCase {
  const char* url;
  std::int32_t flags;
  const char* filename;  // null: the options' filename unchanged
};

TEST(EstablishParams, OpenFlagsAndFileNames) {
  // The flags are SQLite's open flags: a last digit of 1 is read-only, 2 is read-write and 6 adds
  // create. Read-only wins when both it and create are set, as the first row shows. The file name
  // is rewritten as an encoded file: URI when immutable or vfs is set. There a space becomes %20
  // in the path but a plus in the query.
  const FlagsCase cases[] = {
      {"sqlite://data.db?mode=ro&mode=rwc", 0x48041, "data.db"},
      {"sqlite://data.db?mode=rwc", 0x48046, "data.db"},
      {"sqlite://data.db", 0x48042, "data.db"},
      {"sqlite://data.db?mode=memory", 0x280C2, "data.db"},
      {"sqlite://data.db?immutable=true", 0x48042, "file:data%2Edb?immutable=true"},
      {"sqlite://data.db?vfs=unix-none&immutable=true", 0x48042, "file:data%2Edb?immutable=true&vfs=unix-none"},
      {"sqlite:///tmp/a%20b.db?immutable=1", 0x48042, "file:%2Ftmp%2Fa%20b%2Edb?immutable=true"},
      {"sqlite://d%C3%A9.db?vfs=a%20b%2F", 0x48042, "file:d%C3%A9%2Edb?vfs=a+b%2F"},
      {"sqlite://file:data.db?mode=ro", 0x48041, "file:data.db"},
  };
  for (const FlagsCase& c : cases) {
    auto o = SqliteConnectOptions::from_str(c.url);
    ASSERT_TRUE(o) << c.url;
    auto p = EstablishParams::from_options(*o);
    ASSERT_TRUE(p) << c.url;
    EXPECT_EQ(p->open_flags, c.flags) << c.url;
    EXPECT_EQ(p->filename, c.filename) << c.url;
  }
  auto memory = EstablishParams::from_options(*SqliteConnectOptions::from_str("sqlite::memory:"));
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->open_flags, 0x280C2);
  // Default options carry the name :memory: without the in_memory flag, so they get the same flags
  // as a plain file URL, not those of sqlite::memory:.
  auto defaults = EstablishParams::from_options(SqliteConnectOptions());
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->open_flags, 0x48042);
  EXPECT_EQ(defaults->filename, ":memory:");
  EXPECT_EQ(defaults->busy_timeout, Duration::from_secs(5));
}

TEST(EstablishParams, NamesSQLiteCannotTake) {
  SqliteConnectOptions nul;
  // The explicit length keeps the bytes after the NUL; built from the bare literal, the string
  // would end at "a" and the case would test nothing.
  nul.filename = std::string("a\0b", 3);
  SqliteConnectOptions bad_utf8;
  bad_utf8.filename = "a\xFF";
  SqliteConnectOptions ext;
  ext.extensions.emplace_back(std::string("e\0", 2), std::nullopt);
  SqliteConnectOptions entry;
  // The extension name itself is valid here, so the error can come from the entry point alone.
  entry.extensions.emplace_back("e", std::string("x\0", 2));
  const std::pair<const SqliteConnectOptions*, const char*> cases[] = {
      {&nul, "filename passed to SQLite must not contain nul bytes"},
      {&bad_utf8, "filename passed to SQLite must be valid UTF-8"},
      {&ext, "extension names passed to SQLite must not contain nul bytes"},
      {&entry, "extension entrypoint names passed to SQLite must not contain nul bytes"},
  };
  for (auto [options, text] : cases) {
    auto p = EstablishParams::from_options(*options);
    ASSERT_FALSE(p) << text;
    // These failures are I/O errors of kind InvalidData, unlike the configuration errors that URL
    // parsing returns.
    const auto* io = p.error().as<Error::Io>();
    ASSERT_NE(io, nullptr) << text;
    EXPECT_EQ(io->error.kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(io->error.display(), text);
  }
}

}  // namespace
}  // namespace vorn::sqlite
