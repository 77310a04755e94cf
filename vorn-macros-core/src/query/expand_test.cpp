/*
 * Runs query macro expansion end to end against a fake database and compares the resulting token
 * text or error text. The fixture gives each test a package directory, and tests steer the
 * expansion through environment variables, a `.env` file, cached records on disk and the
 * `fake_describe` hook. Source text is tokenized, parsed into a macro input and handed to
 * `expand_input` with a driver table that knows just the fake driver. Settings are remembered per
 * package, so variables and `.env` normally have to be in place before a test's first expansion.
 */
#include "query/expand.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "registry.h"
#include "testing/fake_db.h"
#include "testing/registry_reset.h"
#include "testing/tokenize.h"
#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::query {
namespace {

namespace fs = std::filesystem;
using testing::describe;
using testing::FakeColumn;
using testing::FakeDb;
using Params = Describe<FakeDb>::Parameters;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test gets its own package directory, so the process-wide settings map starts afresh.
class ExpandTest : public ::testing::Test {
 protected:
  // Clears the variables that steer the lookup, because a value inherited from the developer's
  // shell or a CI job would change which branch a test takes.
  void SetUp() override {
    static int counter = 0;
    // The process id keeps parallel test processes apart, and the counter keeps the tests of one
    // process apart.
    pkg_ = fs::temp_directory_path() / ("vorn-expand-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::create_directories(pkg_ / ".vorn");
    ::setenv("CARGO_MANIFEST_DIR", pkg_.c_str(), 1);
    for (const char* v : {"DATABASE_URL", "VORN_OFFLINE", "VORN_OFFLINE_DIR", "CARGO"}) ::unsetenv(v);
    testing::fake_describe() = nullptr;
  }
  // The variables and the hook belong to the whole process, so they are cleared here as well,
  // before the directory they may point to is removed.
  void TearDown() override {
    for (const char* v : {"DATABASE_URL", "VORN_OFFLINE", "VORN_OFFLINE_DIR", "CARGO", "CARGO_MANIFEST_DIR"}) {
      ::unsetenv(v);
    }
    testing::fake_describe() = nullptr;
    fs::remove_all(pkg_);
  }

  // Throws on a parse error, so a mistyped test source fails its test instead of passing for an
  // expansion error.
  static QueryMacroInput input(const char* src) {
    auto in = syntax::parse_all(testing::tokenize(src), QueryMacroInput::parse);
    if (!in) throw std::runtime_error(in.error().message());
    return std::move(in).value();
  }

  static Expected<TokenStream, BoxDynError> expand(const char* src) {
    static constexpr std::string_view kSchemes[] = {"fake", "fakedb"};
    static constexpr DriverEntry kDrivers[] = {{"FakeDB", kSchemes, &expand_with<FakeDb>}};
    return expand_input(input(src), kDrivers);
  }

  // Folds both outcomes into one string, so a single comparison covers success and failure and a
  // mismatch prints whichever came out.
  static std::string text(const Expected<TokenStream, BoxDynError>& r) {
    return r ? r->to_string() : "error: " + r.error().display();
  }

  // Caches `d` for `sql` in `dir` as a file named after the SQL's hash.
  static void cache(const fs::path& dir, const std::string& sql, const Describe<FakeDb>& d,
                    std::string_view db_name = "FakeDB") {
    fs::create_directories(dir);
    auto record = QueryData<FakeDb>::from_describe(sql, d).to_json();
    // Overwritten after serialization, so a test can label a record with a database that has no
    // driver while the rest of it stays well formed.
    record["db_name"] = std::string(db_name);
    // The file name must match what the lookup computes from the SQL. The temporary stream closes
    // at the end of this statement, so the record is complete before an expansion reads it.
    std::ofstream(dir / ("query-" + hash_string(sql) + ".json")) << record.dump(2) << "\n";
  }

  fs::path pkg_;
};

// Compares the entire token text, so a reordered or renamed piece of generated code shows up here.
// The column is described with `false` for nullability, and its INT8 becomes a plain `i64` field.
TEST_F(ExpandTest, WrapsArgumentsAndOutputInOneBlock) {
  cache(pkg_ / ".vorn", "SELECT id", describe({FakeColumn{"id", {"INT8"}}}, {false}, Params::right(0)));
  EXPECT_EQ(text(expand("source = \"SELECT id\"")),
            "{# [allow (clippy :: all)] {use :: vorn :: Arguments as _ ; let query_args = :: core :: result :: "
            "Result ::< _ , :: vorn :: error :: BoxDynError >:: Ok (< vorn :: fake :: Fake as :: vorn :: database "
            ":: Database >:: Arguments ::< '_ >:: default ()) ; # [derive (Debug)] # [allow (non_snake_case)] "
            "struct Record {r#id : i64 ,} :: vorn :: __query_with_result ::< vorn :: fake :: Fake , _ > (\"SELECT "
            "id\" , query_args) . try_map (| row : vorn :: fake :: FakeRow | {use :: vorn :: Row as _ ; # [allow "
            "(non_snake_case)] let vorn_query_as_id = row . try_get_unchecked ::< i64 , _ > (0usize) ?. into () ; "
            ":: std :: result :: Result :: Ok (Record {r#id : vorn_query_as_id})})}}");
}

TEST_F(ExpandTest, ChecksTheShapeOfTheQuery) {
  // Two parameter types are described, so the single argument `a` in the first case must be
  // refused.
  cache(pkg_ / ".vorn", "two", describe({}, {}, Params::left({{"INT8"}, {"INT8"}})));
  // For a lone VOID column, `scalar = _` yields the bare query call with no mapping step after it.
  cache(pkg_ / ".vorn", "void", describe({FakeColumn{"v", {"VOID"}}}, {false}));
  // Without parameter information there is no count to compare with, so even three arguments are
  // accepted.
  cache(pkg_ / ".vorn", "none", describe({}, {}, std::nullopt));
  // The `: _` suffix on the column name is a wildcard override. It is refused when the record
  // struct is generated and accepted once the caller names a type.
  cache(pkg_ / ".vorn", "wild", describe({FakeColumn{"x: _", {"INT8"}}}, {false}));
  struct Case {
    const char* src;
    const char* expected;  // a prefix of the output text or of "error: ..."
  } cases[] = {
      {"source = \"two\", args = [a]", "error: expected 2 parameters, got 1"},
      {"source = \"none\", args = [a, b, c]", "{# [allow (clippy :: all)] {use :: vorn :: Arguments as _ ; let arg0"},
      {"source = \"void\", scalar = _",
       "{# [allow (clippy :: all)] {use :: vorn :: Arguments as _ ; let query_args = :: core :: result :: Result "
       "::< _ , :: vorn :: error :: BoxDynError >:: Ok (< vorn :: fake :: Fake as :: vorn :: database :: Database "
       ">:: Arguments ::< '_ >:: default ()) ; :: vorn :: __query_with_result ::< vorn :: fake :: Fake , _ > "
       "(\"void\" , query_args)}}"},
      {"source = \"none\", record = Row", "{# [allow (clippy :: all)] {use :: vorn :: Arguments as _ ; let query_args"},
      {"source = \"wild\"",
       "error: wildcard overrides are only allowed with an explicit record type, e.g. `query_as!()` and its "
       "variants"},
      {"source = \"wild\", record = Row", "{# [allow (clippy :: all)]"},
  };
  for (const Case& c : cases) {
    std::string out = text(expand(c.src));
    EXPECT_TRUE(out.starts_with(c.expected)) << c.src << "\n" << out;
  }
}

// Only the record forms named the query file, so editing the file of a scalar query or of a
// statement without columns did not rebuild the crate.
TEST_F(ExpandTest, EveryFormTiesItsQueryFileToTheBuild) {
  fs::create_directories(pkg_ / "queries");
  // The file's contents are the SQL, so the records below are cached under "INSERT" and "ONE", not
  // under the file paths.
  std::ofstream(pkg_ / "queries" / "insert.sql") << "INSERT";
  std::ofstream(pkg_ / "queries" / "one.sql") << "ONE";
  cache(pkg_ / ".vorn", "INSERT", describe({}, {}));
  cache(pkg_ / ".vorn", "ONE", describe({FakeColumn{"n", {"INT8"}}}, {false}));
  // The expansion names the canonical path, which differs from `pkg_` when the temporary directory
  // is reached through a symlink.
  std::string include = "include_str ! (\"" + fs::canonical(pkg_ / "queries" / "one.sql").string() + "\")";
  struct Case {
    const char* src;
    std::string tie;
  } cases[] = {
      {"source_file = \"queries/insert.sql\"",
       "const _ : & str = include_str ! (\"" + fs::canonical(pkg_ / "queries" / "insert.sql").string() + "\") ;"},
      {"source_file = \"queries/one.sql\", scalar = _", "const _ : & str = " + include + " ;"},
      {"source_file = \"queries/one.sql\", record = Row", include},
      {"source_file = \"queries/one.sql\"", include},
  };
  for (const Case& c : cases) {
    std::string out = text(expand(c.src));
    size_t at = out.find(c.tie);
    EXPECT_NE(at, std::string::npos) << c.src << "\n" << out;
    // Searches on from the end of the first match, so a second `include_str` after it fails the
    // case. If the first search found nothing, `npos` plus the size wraps round to size - 1, which
    // is still a usable start.
    EXPECT_EQ(out.find("include_str", at + c.tie.size()), std::string::npos) << c.src << "\n" << out;  // once
  }
  // Inline SQL names no file.
  EXPECT_EQ(text(expand("source = \"ONE\", scalar = _")).find("include_str"), std::string::npos);
}

// Both places hold a record for the same SQL, differing only in the column name, so the field name
// in the output tells which one answered. The directory from `.env` must win over the manifest's
// `.vorn`.
TEST_F(ExpandTest, CachedDataIsLookedUpInOrder) {
  fs::path offline = pkg_ / "offline";
  std::ofstream(pkg_ / ".env") << "VORN_OFFLINE_DIR=" << offline.string() << "\n";
  cache(offline, "q", describe({FakeColumn{"from_offline_dir", {"INT8"}}}, {false}));
  cache(pkg_ / ".vorn", "q", describe({FakeColumn{"from_manifest", {"INT8"}}}, {false}));
  std::string out = text(expand("source = \"q\""));
  EXPECT_NE(out.find("from_offline_dir"), std::string::npos) << out;
  // The manifest's `.vorn` answered, so the package manager was never asked (CARGO is unset).
  cache(pkg_ / ".vorn", "only here", describe({FakeColumn{"m", {"INT8"}}}, {false}));
  EXPECT_NE(text(expand("source = \"only here\"")).find("r#m"), std::string::npos);
}

// A non-UTF-8 offline directory in a message made the bridge fail on the token text; a FIFO in
// place of a cached file blocked the build.
TEST_F(ExpandTest, AnOfflineDirectoryThatIsNotUtf8IsShownLossily) {
  // The byte 0xE9 announces a three-byte UTF-8 sequence, but a slash follows it, so the expected
  // message shows U+FFFD in its place.
  fs::path offline = pkg_ / "caf\xe9";
  fs::create_directories(offline);
  std::ofstream(pkg_ / ".env") << "VORN_OFFLINE_DIR=" << offline.string() << "\n";
  std::string file = "query-" + hash_string("q") + ".json";
  // A plain open of a FIFO for reading waits until a writer appears, so a lookup without a file
  // type check would hang here instead of failing.
  ASSERT_EQ(::mkfifo((offline / file).c_str(), 0600), 0);
  EXPECT_EQ(text(expand("source = \"q\"")),
            "error: failed to read saved query path " + pkg_.string() + "/caf\uFFFD/" + file + ": not a regular file");
}

// One open both finds a record and refuses what is not a file: a place that cannot be looked at
// (here a file where the offline directory should be) is passed over, a directory in the record's
// place is an error.
TEST_F(ExpandTest, APlaceThatCannotBeLookedAtIsPassedOverButADirectoryIsAnError) {
  // A lookup below a regular file fails with "not a directory" rather than "not found", and the
  // search still has to go on to the manifest's `.vorn`.
  std::ofstream(pkg_ / "not-a-dir") << "";
  std::ofstream(pkg_ / ".env") << "VORN_OFFLINE_DIR=" << (pkg_ / "not-a-dir").string() << "\n";
  cache(pkg_ / ".vorn", "q", describe({FakeColumn{"from_manifest", {"INT8"}}}, {false}));
  std::string out = text(expand("source = \"q\""));
  EXPECT_NE(out.find("from_manifest"), std::string::npos) << out;

  // This creates a directory bearing the exact name of the record for "d". Such a name does exist,
  // so the search must stop with an error instead of moving on.
  fs::create_directories(pkg_ / ".vorn" / ("query-" + hash_string("d") + ".json"));
  EXPECT_EQ(text(expand("source = \"d\"")), "error: failed to read saved query path " + pkg_.string() +
                                                "/.vorn/query-" + hash_string("d") + ".json: Is a directory (os error 21)");
}

// The record lies only below `root`, which neither the settings nor the manifest directory lead
// to, so the expansion succeeds only if it asks the package manager for the workspace root.
TEST_F(ExpandTest, WorkspaceRootIsAskedOnlyWhenNeeded) {
  fs::path root = pkg_ / "root";
  cache(root / ".vorn", "in root", describe({FakeColumn{"r", {"INT8"}}}, {false}));
  fs::path script = pkg_ / "cargo";
  // A shell script plays the package manager and prints just the JSON field the lookup needs. Its
  // stream is closed by the end of the statement, which matters because Linux refuses to execute a
  // file still open for writing.
  std::ofstream(script) << "#!/bin/sh\nprintf '{\"workspace_root\":\"" << root.string() << "\"}'\n";
  fs::permissions(script, fs::perms::owner_all);
  ::setenv("CARGO", script.c_str(), 1);
  EXPECT_NE(text(expand("source = \"in root\"")).find("r#r"), std::string::npos);
}

TEST_F(ExpandTest, MissingCachedData) {
  fs::path script = pkg_ / "cargo";
  // The workspace root is the package itself, so the last place searched has no record either and
  // the lookup ends empty.
  std::ofstream(script) << "#!/bin/sh\nprintf '{\"workspace_root\":\"" << pkg_.string() << "\"}'\n";
  fs::permissions(script, fs::perms::owner_all);
  ::setenv("CARGO", script.c_str(), 1);
  EXPECT_EQ(text(expand("source = \"nothing\"")),
            "error: set `DATABASE_URL` to use query macros online, or run `cargo vorn prepare` to update the query "
            "cache");
}

// With both a database URL and offline mode set, offline mode must win. The upper-case `TRUE` also
// shows that the flag's value is not matched by exact case.
TEST_F(ExpandTest, MissingCachedDataOffline) {
  fs::path script = pkg_ / "cargo";
  std::ofstream(script) << "#!/bin/sh\nprintf '{\"workspace_root\":\"" << pkg_.string() << "\"}'\n";
  fs::permissions(script, fs::perms::owner_all);
  ::setenv("CARGO", script.c_str(), 1);
  ::setenv("VORN_OFFLINE", "TRUE", 1);
  ::setenv("DATABASE_URL", "fake://never-contacted", 1);
  // Any call to the hook fails the test, even if the final error text happened to be right.
  testing::fake_describe() = [](std::string_view, std::string_view) -> Result<Describe<FakeDb>> {
    ADD_FAILURE() << "the database was contacted";
    return describe({}, {});
  };
  EXPECT_EQ(text(expand("source = \"nothing\"")),
            "error: `VORN_OFFLINE=true` but there is no cached data for this query, run `cargo vorn prepare` to "
            "update the query cache or unset `VORN_OFFLINE`");
}

TEST_F(ExpandTest, UnknownDatabases) {
  // The quote inside the name checks that the message escapes it: `My"SQL` is shown as
  // `"My\"SQL"`.
  cache(pkg_ / ".vorn", "mysql", describe({}, {}), "My\"SQL");
  EXPECT_EQ(text(expand("source = \"mysql\"")),
            "error: found cached data for database \"My\\\"SQL\" but no matching driver; the corresponding Cargo "
            "feature may need to be enabled");
}

// The driver table has no `mysql` entry. The message quotes the scheme alone, so the user and
// password in the URL stay out of the build output.
TEST_F(ExpandTest, OnlineDescribeSelectsTheDriverByScheme) {
  ::setenv("DATABASE_URL", "mysql://u:secret@h/db", 1);
  EXPECT_EQ(text(expand("source = \"q\"")),
            "error: no database driver found matching URL scheme \"mysql\"; the corresponding Cargo feature may need "
            "to be enabled");
}

// The value has no scheme and cannot be parsed as a URL. That must be reported although a usable
// record exists, since falling back to it would hide the bad setting.
TEST_F(ExpandTest, AnUnparsableUrlFailsEvenWithCachedData) {
  cache(pkg_ / ".vorn", "q", describe({}, {}));
  ::setenv("DATABASE_URL", "secret-password@nowhere", 1);
  std::string out = text(expand("source = \"q\""));
  EXPECT_EQ(out, "error: relative URL without a base");
  // A malformed URL may still contain a password, so none of its text may appear in the message.
  EXPECT_EQ(out.find("secret"), std::string::npos);
}

TEST_F(ExpandTest, OnlineWritesTheRecordIntoTheOfflineDirectory) {
  std::string seen_url;
  // The hook holds `seen_url` by reference beyond the end of the test body; `TearDown` clears it
  // before another test could call it.
  testing::fake_describe() = [&](std::string_view, std::string_view url) -> Result<Describe<FakeDb>> {
    seen_url = url;
    return describe({FakeColumn{"id", {"INT8"}}}, {false}, Params::left({{"INT8"}}));
  };
  ::setenv("DATABASE_URL", "FakeDB://h/db", 1);
  fs::path out_dir = pkg_ / "out";
  // The directory has to exist beforehand, because a missing one is reported as an error and not
  // created.
  fs::create_directories(out_dir);
  ::setenv("VORN_OFFLINE_DIR", out_dir.c_str(), 1);
  ASSERT_TRUE(expand("source = \"SELECT $1\", args = [x]"));
  // The mixed-case scheme still selects the driver, and the URL reaches it exactly as written, not
  // lowercased.
  EXPECT_EQ(seen_url, "FakeDB://h/db");
  std::string saved = read(out_dir / ("query-" + hash_string("SELECT $1") + ".json"));
  // Fixes the layout of the file: database name first, then the query, indented by two spaces and
  // ending in a newline.
  EXPECT_TRUE(saved.starts_with("{\n  \"db_name\": \"FakeDB\",\n  \"query\": \"SELECT $1\",")) << saved;
  EXPECT_TRUE(saved.ends_with("}\n"));
  // Reading the text back proves that a written record is also one that a later offline build can
  // load.
  EXPECT_TRUE(DynQueryData::from_json_text(saved));
}

// The variable changes between the two expansions while the package stays the same, and the second
// one must already see the new value.
TEST_F(ExpandTest, WriteBackDirectoryProblems) {
  testing::fake_describe() = [](std::string_view, std::string_view) -> Result<Describe<FakeDb>> {
    return describe({}, {});
  };
  ::setenv("DATABASE_URL", "fake://h", 1);
  ::setenv("VORN_OFFLINE_DIR", (pkg_ / "missing").c_str(), 1);
  EXPECT_EQ(text(expand("source = \"q\"")), "error: vorn offline path does not exist: " + (pkg_ / "missing").string());
  std::ofstream(pkg_ / "file") << "x";
  ::setenv("VORN_OFFLINE_DIR", (pkg_ / "file").c_str(), 1);
  EXPECT_EQ(text(expand("source = \"q\"")),
            "error: vorn offline path exists, but is not a directory: " + (pkg_ / "file").string());
}

TEST_F(ExpandTest, OnlineFailuresCarryTheCoreErrorText) {
  testing::fake_describe() = [](std::string_view, std::string_view) -> Result<Describe<FakeDb>> {
    return unexpected(Error::protocol("bad"));
  };
  ::setenv("DATABASE_URL", "fakedb://h", 1);
  // The text of the core error follows the prefix unchanged, with nothing about the macro or the
  // URL added to it.
  EXPECT_EQ(text(expand("source = \"q\"")), "error: encountered unexpected or invalid data: bad");
}

// No database URL is set, so the answer comes from the manifest's `.vorn`. A record that was
// merely read must not be copied into the directory named by the variable.
TEST_F(ExpandTest, OfflineExpansionsWriteNothing) {
  cache(pkg_ / ".vorn", "q", describe({}, {}));
  fs::path out_dir = pkg_ / "out";
  fs::create_directories(out_dir);
  ::setenv("VORN_OFFLINE_DIR", out_dir.c_str(), 1);
  ASSERT_TRUE(expand("source = \"q\""));
  EXPECT_TRUE(fs::is_empty(out_dir));
}

// A directory named in `.env` is searched for records, but here the expansion is online and would
// save its result if the process environment named that directory.
TEST_F(ExpandTest, AnOfflineDirectoryNamedOnlyInDotEnvIsNeverWritten) {
  fs::path out_dir = pkg_ / "out";
  fs::create_directories(out_dir);
  std::ofstream(pkg_ / ".env") << "VORN_OFFLINE_DIR=" << out_dir.string() << "\n";
  testing::fake_describe() = [](std::string_view, std::string_view) -> Result<Describe<FakeDb>> {
    return describe({}, {});
  };
  ::setenv("DATABASE_URL", "fake://h", 1);
  ASSERT_TRUE(expand("source = \"q\""));
  EXPECT_TRUE(fs::is_empty(out_dir));
}

TEST_F(ExpandTest, SettingsAreReadOncePerPackage) {
  cache(pkg_ / ".vorn", "q", describe({}, {}));
  ASSERT_TRUE(expand("source = \"q\""));
  // Written only after the first expansion. If the file were read again, the `mysql` URL would
  // find no driver and the next expansion would fail.
  std::ofstream(pkg_ / ".env") << "DATABASE_URL=mysql://later\n";
  EXPECT_TRUE(expand("source = \"q\""));
}

// The settings are read again after the registry's reset, and after a holder of the map was unwound
// (the poisoned map is emptied on every later use).
TEST_F(ExpandTest, SettingsAreReadAgainAfterAResetOrAPoisoning) {
  testing::ResetRegistryAtExit fresh;
  const std::string later =
      "error: no database driver found matching URL scheme \"mysql\"; the corresponding Cargo feature may need to be "
      "enabled";
  // Both rounds share one package directory, so each has to undo what the previous one left
  // behind, on disk and in the registry.
  for (bool poison : {false, true}) {
    SCOPED_TRACE(poison ? "poisoned" : "reset");
    // The `.env` of the previous round must be gone before the first expansion, which would
    // otherwise fail on the `mysql` URL.
    fs::remove(pkg_ / ".env");
    testing::reset_registry();
    cache(pkg_ / ".vorn", "q", describe({}, {}));
    ASSERT_TRUE(expand("source = \"q\""));
    std::ofstream(pkg_ / ".env") << "DATABASE_URL=mysql://later\n";
    // Still succeeds, which proves that the old settings are in use and that the error expected
    // below comes from reading them anew.
    ASSERT_TRUE(expand("source = \"q\""));
    if (poison) {
      try {
        // The exception leaves this scope while the lock is held, and that is what poisons the
        // map.
        auto settings = registry().settings.lock();
        throw std::runtime_error("unwound");
      } catch (const std::runtime_error&) {
      }
    } else {
      testing::reset_registry();
    }
    EXPECT_EQ(text(expand("source = \"q\"")), later);
    // Repeated because a poisoned map is emptied on each use: the second expansion has to read the
    // settings again and reach the same result.
    EXPECT_EQ(text(expand("source = \"q\"")), later);
  }
}

// The typed form of a record read from a file is made once and shared by every later read of the
// record; data that does not match it (another hash) gets its own.
TEST_F(ExpandTest, ARecordReadOnceIsTypedOnce) {
  cache(pkg_ / ".vorn", "q", describe({FakeColumn{"id", {"INT8"}}}, {false}));
  std::string file;
  // Loads the file anew on each call, so the shared pointer checked below cannot come from reusing
  // one `DynQueryData`. The two `value()` calls unwrap first the possible error, then the possibly
  // absent record.
  auto read = [&] { return DynQueryData::find_in((pkg_ / ".vorn").native(), "q", file).value().value(); };
  auto first = typed_query_data<FakeDb>(read());
  auto again = typed_query_data<FakeDb>(read());
  ASSERT_TRUE(first && again);
  // Compares addresses, not contents, since two equal but separately built objects would defeat
  // the sharing.
  EXPECT_EQ(first->get(), again->get());

  // Differs from the file's record in its hash alone, so handing back the shared object would give
  // the caller data for another query.
  DynQueryData other = read();
  other.hash = "other";
  auto typed_other = typed_query_data<FakeDb>(other);
  ASSERT_TRUE(typed_other);
  EXPECT_NE(typed_other->get(), first->get());
  EXPECT_EQ((*typed_other)->hash, "other");
  // The mismatching record must not have replaced the shared one, so a fresh read still yields the
  // first hash.
  EXPECT_EQ((*typed_query_data<FakeDb>(read()))->hash, (*first)->hash);
}

}  // namespace
}  // namespace vorn::macros::query
