/*
 * Checks the `.env` parser, the offline switch and the Metadata built from both, down to exact
 * error texts. The fixture gives each test a temporary `ws/pkg` tree and clears the variables that
 * would override a `.env` file. Tests then write files, move the current directory or set
 * variables before calling init_metadata, so the order of these steps matters. For the workspace
 * root, small shell scripts named by CARGO stand in for the package manager.
 */
#include "query/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "vorn/macros/dotenv.h"

namespace vorn::macros::query {
namespace {

namespace fs = std::filesystem;

// The comment line yields no entry, while a malformed line keeps its place in the list. Unquoted
// values lose a trailing comment, single quotes keep `#`, and double quotes decode escapes and may
// span lines.
TEST(DotEnv, ReadsEntriesInOrderAndSkipsMalformedLines) {
  auto entries = parse_dot_env(
      "# comment\n"
      "DATABASE_URL=postgres://a@b/c # trailing comment\n"
      "export VORN_OFFLINE = true\n"
      "not an entry\n"
      "Q='single # kept'\n"
      "D=\"line\\nnext \\\"q\\\"\"\n"
      "M=\"two\nlines\"\n"
      "EMPTY=\n"
      "=novalue\n");
  std::vector<std::string> seen;
  for (const auto& e : entries) seen.push_back(e.malformed ? "<malformed>" : e.key + "=" + e.value);
  EXPECT_EQ(seen, (std::vector<std::string>{"DATABASE_URL=postgres://a@b/c", "VORN_OFFLINE=true", "<malformed>",
                                            "Q=single # kept", "D=line\nnext \"q\"", "M=two\nlines", "EMPTY=",
                                            "<malformed>"}));
}

// A byte-order mark turned the first key into garbage, so its setting was ignored.
TEST(DotEnv, ALeadingByteOrderMarkIsSkipped) {
  // A hex escape takes in every hex digit after it. The `V` ends `\xBF` here; a key starting with
  // A to F would need the literal split.
  auto entries = parse_dot_env("\xEF\xBB\xBFVORN_OFFLINE=true\nX=\xEF\xBB\xBF\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "VORN_OFFLINE");
  EXPECT_EQ(entries[1].value, "\xEF\xBB\xBF");  // only at the start of the file
}

TEST(OfflineSwitch, TrueInAnyCaseOrOne) {
  for (const char* on : {"true", "TRUE", "True", "tRuE", "1"}) EXPECT_TRUE(is_offline_value(on)) << on;
  // Neither spaces nor extra letters are forgiven: " true" and "truee" have five characters, and
  // the comparison wants exactly four.
  for (const char* off : {"", "yes", "on", "0", "false", " true", "11", "truee"}) {
    EXPECT_FALSE(is_offline_value(off)) << off;
  }
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's tree.
    root_ = fs::temp_directory_path() / ("vorn-settings-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "ws" / "pkg");
    old_cwd_ = fs::current_path();
    for (const char* v : {"DATABASE_URL", "VORN_OFFLINE", "VORN_OFFLINE_DIR"}) ::unsetenv(v);
  }
  void TearDown() override {
    // Comes before remove_all, as a test may have moved into the tree: with the current directory
    // deleted, current_path in the next SetUp would throw.
    fs::current_path(old_cwd_);
    for (const char* v : {"DATABASE_URL", "VORN_OFFLINE", "VORN_OFFLINE_DIR", "CARGO"}) ::unsetenv(v);
    fs::remove_all(root_);
  }
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // next step reads or runs it. Old content is replaced, but the parent directory must exist.
  void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  fs::path root_;
  fs::path old_cwd_;
};

TEST_F(SettingsTest, ThePackagesOwnDotEnvHidesOnesFurtherUp) {
  write(root_ / "ws" / ".env", "DATABASE_URL=sqlite:up\nVORN_OFFLINE_DIR=/up\n");
  // The upward search starts at the current directory, not at the manifest directory passed below.
  fs::current_path(root_ / "ws" / "pkg");
  auto found = init_metadata((root_ / "ws" / "pkg").string());
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->database_url, "sqlite:up");
  EXPECT_EQ((*found)->offline_dir, "/up");

  // Sets none of the known keys, yet its mere existence stops the search before `ws/.env`.
  write(root_ / "ws" / "pkg" / ".env", "UNRELATED=1\n");
  auto own = init_metadata((root_ / "ws" / "pkg").string());
  ASSERT_TRUE(own);
  EXPECT_FALSE((*own)->database_url);
  EXPECT_FALSE((*own)->offline_dir);
}

TEST_F(SettingsTest, TheProcessEnvironmentWinsOverDotEnv) {
  write(root_ / "ws" / "pkg" / ".env",
        "DATABASE_URL=sqlite:file\nDATABASE_URL=sqlite:later\nVORN_OFFLINE=true\nVORN_OFFLINE_DIR=/from-file\n");
  auto from_file = init_metadata((root_ / "ws" / "pkg").string());
  EXPECT_EQ((*from_file)->database_url, "sqlite:later");
  EXPECT_TRUE((*from_file)->offline);

  ::setenv("DATABASE_URL", "sqlite:process", 1);
  ::setenv("VORN_OFFLINE", "false", 1);
  ::setenv("VORN_OFFLINE_DIR", "/from-process", 1);
  // The variables are read anew by each init_metadata call, so the same file now gives other
  // results.
  auto from_process = init_metadata((root_ / "ws" / "pkg").string());
  EXPECT_EQ((*from_process)->database_url, "sqlite:process");
  EXPECT_FALSE((*from_process)->offline);
  // The offline directory for reading comes from `.env` only.
  EXPECT_EQ((*from_process)->offline_dir, "/from-file");
}

TEST_F(SettingsTest, AnUnreadablePackageDotEnvFails) {
  fs::create_directories(root_ / "ws" / "pkg" / ".env");  // a directory cannot be read as a file
  auto r = init_metadata((root_ / "ws" / "pkg").string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("failed to load environment from \"")) << r.error().display();
}

// A `.env` linked to a device was read until memory ran out.
TEST_F(SettingsTest, APackageDotEnvThatIsNoBoundedRegularFileFails) {
  fs::path own = root_ / "ws" / "pkg" / ".env";
  fs::create_symlink("/dev/zero", own);
  auto device = init_metadata((root_ / "ws" / "pkg").string());
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().display(), "failed to load environment from \"" + own.string() + "\", not a regular file");
  // Removes the link itself. Left in place, it would send the next write to the device.
  fs::remove(own);
  // With `X=` and the newline this makes 1048579 bytes, three over the limit of 1048576.
  write(own, "X=" + std::string(1 << 20, 'x') + "\n");
  auto large = init_metadata((root_ / "ws" / "pkg").string());
  ASSERT_FALSE(large);
  EXPECT_TRUE(large.error().display().ends_with(", file is larger than 1 MiB")) << large.error().display();
}

TEST_F(SettingsTest, WorkspaceRootRunsTheMetadataCommandOnce) {
  fs::path script = root_ / "fake-cargo";
  fs::path log = root_ / "calls";
  // Each run appends its arguments, working directory and the variable's value to the log. The
  // `packages` key in the output shows that other keys are ignored.
  write(script, "#!/bin/sh\necho \"$@ $(pwd) ${__CARGO_FIX_PLZ:-unset}\" >> " + log.string() +
                    "\nprintf '{\"packages\":[],\"workspace_root\":\"/the/root\"}'\n");
  fs::permissions(script, fs::perms::owner_all);
  ::setenv("CARGO", script.c_str(), 1);
  ::setenv("__CARGO_FIX_PLZ", "1", 1);
  auto meta = init_metadata((root_ / "ws" / "pkg").string());
  ASSERT_TRUE(meta);
  EXPECT_EQ((*meta)->workspace_root().value(), fs::path("/the/root"));
  EXPECT_EQ((*meta)->workspace_root().value(), fs::path("/the/root"));
  ::unsetenv("__CARGO_FIX_PLZ");
  std::ifstream in(log);
  std::string calls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One line after two calls proves the second came from the cache. It also shows that the command
  // ran in the manifest directory, and without the variable set above.
  EXPECT_EQ(calls, "metadata --format-version=1 --no-deps " + (root_ / "ws" / "pkg").string() + " unset\n");
}

TEST_F(SettingsTest, WorkspaceRootFailures) {
  // One Metadata serves all the steps below: a failure is not cached, so each call runs whatever
  // CARGO names by then.
  auto meta = init_metadata((root_ / "ws" / "pkg").string());
  EXPECT_EQ((*meta)->workspace_root().error().display(), "`CARGO` must be set: environment variable not found");

  ::setenv("CARGO", (root_ / "no-such-program").c_str(), 1);
  EXPECT_EQ((*meta)->workspace_root().error().display(), "Could not fetch metadata: No such file or directory (os error 2)");

  fs::path script = root_ / "failing-cargo";
  // The program starts but leaves stdout empty, so the error comes from parsing the output and not
  // from starting the process.
  write(script, "#!/bin/sh\necho oops >&2\nexit 101\n");
  fs::permissions(script, fs::perms::owner_all);
  ::setenv("CARGO", script.c_str(), 1);
  EXPECT_TRUE((*meta)->workspace_root().error().display().starts_with("Invalid `cargo metadata` output: "));

  // Rewriting the script keeps its permissions, so it stays executable.
  write(script, "#!/bin/sh\nprintf '{\"workspace_root\":\"/a\",\"workspace_root\":\"/b\"}'\n");
  EXPECT_EQ((*meta)->workspace_root().error().display(), "Invalid `cargo metadata` output: duplicate field `workspace_root`");

  // 1e400 is beyond the range of a double (about 1.8e308). It fails the parse even under a key
  // that is otherwise ignored.
  write(script, "#!/bin/sh\nprintf '{\"workspace_root\":\"/a\",\"n\":1e400}'\n");
  EXPECT_EQ((*meta)->workspace_root().error().display(), "Invalid `cargo metadata` output: number overflow parsing '1e400'");
}

}  // namespace
}  // namespace vorn::macros::query
