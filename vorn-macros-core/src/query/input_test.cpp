/*
 * Checks how macro input text becomes a `QueryMacroInput`, including the exact message and
 * position of each error. The fixture builds a small package with good and unreadable query files
 * and points `CARGO_MANIFEST_DIR` at it. Tests tokenize a source string and run it through
 * `parse_all`, and they keep the token stream when they need to compare spans.
 */
#include "query/input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <sys/stat.h>

#include "testing/tokenize.h"
#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::query {
namespace {

namespace fs = std::filesystem;

class QueryInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests of one process share this path one after another, so `TearDown` has to remove it
    // completely before the next `SetUp` fills it again.
    dir_ = fs::temp_directory_path() / ("vorn-input-test-" + std::to_string(::getpid()));
    // A directory with the name of a query file, used to provoke a read error on a path that does
    // exist.
    fs::create_directories(dir_ / "queries" / "dir.sql");
    std::ofstream(dir_ / "queries" / "users.sql") << "SELECT * FROM users";
    // The byte 0xFF occurs nowhere in valid UTF-8, so this file can be read but not accepted as
    // SQL.
    std::ofstream(dir_ / "queries" / "bad.sql") << "SELECT '\xff'";
    ::setenv("CARGO_MANIFEST_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("CARGO_MANIFEST_DIR");
    fs::remove_all(dir_);
  }

  // Takes the stream from the caller, so a test can compare the spans in the result with those of
  // its own tokens.
  static ParseResult<QueryMacroInput> parse(const TokenStream& ts) {
    return syntax::parse_all(ts, QueryMacroInput::parse);
  }
  static ParseResult<QueryMacroInput> parse(std::string_view src) { return parse(testing::tokenize(src)); }

  fs::path dir_;
};

TEST_F(QueryInputTest, ParsesEveryKey) {
  // The commas inside the generic arguments, the call and the closure's parameters must not split
  // the list, which therefore has three elements. The joined literals mix an ordinary and a raw
  // string.
  auto in = parse(R"(source = "SELECT " + r#"$1"#, args = [a, b::<X, Y>(1, 2), |x, y| x], record = Row<'a>, checked = false)");
  ASSERT_TRUE(in) << in.error().message();
  EXPECT_EQ(in->sql, "SELECT $1");
  EXPECT_EQ(in->args.size(), 3u);
  EXPECT_EQ(in->record.kind, RecordType::Kind::Explicit);
  EXPECT_EQ(in->record.type->tokens.to_string(), "Row < 'a >");
  EXPECT_FALSE(in->checked);
  EXPECT_FALSE(in->query_file);

  in = parse(R"(source = "x", scalar = _)");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->record.kind, RecordType::Kind::Scalar);
  // Leaving out `args` gives the same empty list as writing `args = []`, and leaving out `checked`
  // means true.
  EXPECT_TRUE(in->args.empty());
  EXPECT_TRUE(in->checked);

  in = parse(R"(source = "x", args = [])");
  ASSERT_TRUE(in);
  EXPECT_TRUE(in->args.empty());
}

TEST_F(QueryInputTest, TheLastSourceWins) {
  auto file = parse(R"(source = "inline", source_file = "queries/users.sql")");
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->sql, "SELECT * FROM users");
  // The stored path is canonical, so the expected value has to be canonical too; the temporary
  // directory may lie behind a symlink.
  EXPECT_EQ(file->query_file, fs::canonical(dir_ / "queries" / "users.sql").string());

  auto inline_ = parse(R"(source_file = "queries/users.sql", source = "inline")");
  ASSERT_TRUE(inline_);
  EXPECT_EQ(inline_->sql, "inline");
  // The earlier `source_file` must leave no trace, or the inline query would carry a path it does
  // not depend on.
  EXPECT_FALSE(inline_->query_file);

  // The leading `./` gives the path a parent directory, which is enough to pass the check that
  // refuses bare file names.
  auto dot = parse(R"(source_file = "./queries/users.sql")");
  ASSERT_TRUE(dot) << dot.error().message();
}

TEST_F(QueryInputTest, SourceSpanIsTheFirstLiteral) {
  TokenStream ts = testing::tokenize(R"(source = "a" + "b")");
  auto in = parse(ts);
  ASSERT_TRUE(in);
  // Token 0 is `source`, token 1 is `=`, and token 2 is the literal "a"; the joined "b" does not
  // move the span.
  EXPECT_EQ(in->source_span, ts[2].span());
}

TEST_F(QueryInputTest, ArgumentsInInvisibleGroups) {
  // The brackets ⟦ ⟧ mark invisible groups. The string literal must be found inside its group,
  // while each argument keeps its group as part of the expression.
  auto in = parse("source = ⟦ \"SELECT $1\" ⟧, args = [⟦ x as _ ⟧, ⟦ f(a, b) ⟧]");
  ASSERT_TRUE(in) << in.error().message();
  EXPECT_EQ(in->sql, "SELECT $1");
  ASSERT_EQ(in->args.size(), 2u);
  EXPECT_EQ(in->args[0].kind, syntax::Expr::Kind::Group);
}

TEST_F(QueryInputTest, Errors) {
  // Each row fixes both the message and its position. In `source = "x", checked = true, sql = 1`,
  // for instance, `sql` is the ninth top-level token, hence index 8.
  struct Case {
    const char* src;
    const char* message;
    int at;  // index of the top-level token the error points at; -1: the call site
  } cases[] = {
      {"", "unexpected end of input, expected `source` or `source_file` key", -1},
      {"args = [x]", "unexpected end of input, expected `source` or `source_file` key", -1},
      {"sql = \"x\"", "unexpected input key: sql", 0},
      {"r#source = \"x\"", "unexpected input key: r#source", 0},
      {"sql \"x\"", "expected `=`", 1},
      {"source \"x\"", "expected `=`", 1},
      {"type = \"x\"", "expected identifier, found keyword `type`", 0},
      {"_ = \"x\"", "expected identifier", 0},
      {"\"x\"", "expected identifier", 0},
      {"source = \"x\", checked = true, sql = 1", "unexpected input key: sql", 8},
      {"source = \"x\",", "unexpected end of input, expected identifier", -1},
      {"source = \"x\" record = T", "expected `,`", 3},
      {"source = \"a\" +", "unexpected end of input, expected string literal", -1},
      {"source = \"a\" + b", "expected string literal", 4},
      {"source = \"x\", record = A, scalar = _", "colliding `scalar` or `record` key", 10},
      {"source = \"x\", scalar = _, record = A", "colliding `scalar` or `record` key", 10},
      {"source = \"x\", record = A, record = B", "colliding `scalar` or `record` key", 10},
      {"source = \"x\", scalar = i32", "expected `_`", 6},
      {"source = \"x\", checked = 1", "expected boolean literal", 6},
      {"source = 1", "expected string literal", 2},
      {"source_file = \"users.sql\"", "paths relative to the current file's directory are not currently supported", 2},
      {"source_file = \"\"", "paths relative to the current file's directory are not currently supported", 2},
      {"source_file = \"/etc/passwd\"", "absolute paths will only work on the current machine", 2},
      {"source_file = \"queries/missing.sql\"", "No such file or directory (os error 2)", 2},
      // The path was cut at the NUL, and the file before it was read.
      {"source_file = \"queries/users.sql\\0junk\"", "a query file path cannot contain a NUL character", 2},
      {"source_file = \"/etc/x\\0\"", "a query file path cannot contain a NUL character", 2},
      {"source = \"x\", args = x", "expected square brackets", 6},
  };
  for (const Case& c : cases) {
    TokenStream ts = testing::tokenize(c.src);
    auto in = parse(ts);
    // Must stop the test on an unexpected success, because the lines below read the error.
    ASSERT_FALSE(in) << c.src;
    EXPECT_EQ(in.error().message(), c.message) << c.src;
    // When the input ends too early there is no token to point at, so the error falls back to the
    // call site.
    Span expected = c.at < 0 ? Span::call_site() : ts[static_cast<size_t>(c.at)].span();
    EXPECT_EQ(in.error().span(), expected) << c.src;
  }
}

TEST_F(QueryInputTest, UnreadableQueryFiles) {
  // The path resolves and the file is readable, so this reaches the encoding check after the read.
  auto bad = parse(R"(source_file = "queries/bad.sql")");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "failed to read query file at " + (dir_ / "queries/bad.sql").string() +
                                       ": stream did not contain valid UTF-8");
  // Finding the canonical path works for a directory as well, so the failure comes from the read
  // and carries the longer message with the path.
  auto directory = parse(R"(source_file = "queries/dir.sql")");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "failed to read query file at " + (dir_ / "queries/dir.sql").string() +
                                             ": Is a directory (os error 21)");
  // A device or a FIFO was read until memory ran out, or blocked the build for ever.
  fs::create_symlink("/dev/zero", dir_ / "queries" / "zero.sql");
  // Neither entry is a regular file: the symlink leads to an endless device, and a FIFO without a
  // writer would block a plain open.
  ASSERT_EQ(::mkfifo((dir_ / "queries" / "fifo.sql").c_str(), 0600), 0);
  for (const char* name : {"zero.sql", "fifo.sql"}) {
    auto special = parse(fmt::format(R"(source_file = "queries/{}")", name));
    ASSERT_FALSE(special) << name;
    // The message shows the path below the manifest directory, so for the symlink it names
    // `zero.sql` and not the device behind it.
    EXPECT_EQ(special.error().message(),
              "failed to read query file at " + (dir_ / "queries" / name).string() + ": not a regular file");
  }
}

TEST_F(QueryInputTest, ManifestDirectoryMustBeSet) {
  ::unsetenv("CARGO_MANIFEST_DIR");
  // The query file itself still exists, so the failure can only come from the missing variable.
  auto in = parse(R"(source_file = "queries/users.sql")");
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().message(), "CARGO_MANIFEST_DIR is not set; please use Cargo to build");
  ::setenv("CARGO_MANIFEST_DIR", "\xff", 1);
  in = parse(R"(source_file = "queries/users.sql")");
  // The variable is set this time, but to a byte that is not UTF-8, and the result must be the
  // same as for an unset one.
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().message(), "CARGO_MANIFEST_DIR is not set; please use Cargo to build");
}

}  // namespace
}  // namespace vorn::macros::query
