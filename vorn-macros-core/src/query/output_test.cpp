/*
 * Checks the code generated for query arguments, record mapping and scalar queries against a fake
 * database. Most tests parse a macro input from source text, describe made-up columns or
 * parameters, and compare the printed tokens with an exact string, so spacing in the expected
 * texts matters. The rest look at the spans of single token trees, which the printed text doesn't
 * show. Small helpers turn errors into `error: ...` strings, so tables can hold successes and
 * failures side by side.
 */
#include "query/output.h"

#include <functional>

#include <gtest/gtest.h>

#include "query/args.h"
#include "testing/fake_db.h"
#include "testing/tokenize.h"
#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::query {
namespace {

using testing::describe;
using testing::FakeColumn;
using testing::FakeDb;
using Params = Describe<FakeDb>::Parameters;

// Parses macro source into an input and throws when parsing fails, so a mistake in a test's own
// source ends that test with the parser's message. The manifest directory is set before parsing
// and overwrites any value already in the environment.
QueryMacroInput input(const char* src) {
  ::setenv("CARGO_MANIFEST_DIR", "/tmp", 1);
  auto in = syntax::parse_all(testing::tokenize(src), QueryMacroInput::parse);
  if (!in) throw std::runtime_error(in.error().message());
  return std::move(in).value();
}

// Expands the arguments against a description that has parameters but no columns, and gives either
// the code or the error text as one string.
std::string args_code(const char* src, std::optional<Params> params) {
  auto out = quote_args<FakeDb>(input(src), describe({}, {}, std::move(params)));
  return out ? out->to_string() : "error: " + out.error().display();
}

// The type check expected for `arg0` when its parameter maps to `i64`. The block sits under `if
// false`, so the compiler checks the types while the code never runs.
constexpr const char* kCheck0 =
    "# [allow (clippy :: missing_panics_doc , clippy :: unreachable)] if false {use :: vorn :: ty_match :: "
    "{WrapSameExt as _ , MatchBorrowExt as _} ; let expr = :: vorn :: ty_match :: dupe_value (arg0) ; let "
    "ty_check = :: vorn :: ty_match :: WrapSame ::< i64 , _ >:: new (& expr) . wrap_same () ; let (mut "
    "_ty_check , match_borrow) = :: vorn :: ty_match :: MatchBorrow :: new (ty_check , & expr) ; _ty_check = "
    "match_borrow . match_borrow () ; :: std :: unreachable ! () ;}";
// The fill expected for exactly one argument: reserve room, then add `arg0`. A failed `add` ends
// up in the `query_args` result, as the chain goes through `and_then`.
constexpr const char* kFill1 =
    "let mut query_args = < vorn :: fake :: Fake as :: vorn :: database :: Database >:: Arguments ::< '_ >:: "
    "default () ; query_args . reserve (1usize , 0 + :: vorn :: encode :: Encode ::< vorn :: fake :: Fake "
    ">:: size_hint (arg0)) ; let query_args = :: core :: result :: Result ::< _ , :: vorn :: error :: "
    "BoxDynError >:: Ok (query_args) . and_then (move | mut query_args | query_args . add (arg0) . map (move | "
    "() | query_args)) ;";

// Shows when a type check is emitted. A bare `x` with a known parameter type gets one; an outer
// cast, `checked = false`, a bare parameter count or no parameters at all suppress it. `as _` is
// stripped from the bound expression but `as i64` stays, and a cast inside parentheses doesn't
// count as an outer one, so `(x as _)` is kept whole and checked. The last three rows are types
// without a usable mapping, with parameters numbered from 1 in the messages that give a position.
TEST(QuoteArgs, BindsChecksAndFills) {
  Params int8 = Params::left({{"INT8"}});
  struct Case {
    const char* src;
    std::optional<Params> params;
    std::string expected;
  } cases[] = {
      {"source = \"\"", int8,
       "let query_args = :: core :: result :: Result ::< _ , :: vorn :: error :: BoxDynError >:: Ok (< vorn :: "
       "fake :: Fake as :: vorn :: database :: Database >:: Arguments ::< '_ >:: default ()) ;"},
      {"source = \"\", args = [x]", int8, std::string("let arg0 = & (x) ; ") + kCheck0 + " " + kFill1},
      {"source = \"\", args = [x as _]", int8, std::string("let arg0 = & (x) ; ") + kFill1},
      {"source = \"\", args = [x as i64]", int8, std::string("let arg0 = & (x as i64) ; ") + kFill1},
      {"source = \"\", args = [(x as _)]", int8, std::string("let arg0 = & ((x as _)) ; ") + kCheck0 + " " + kFill1},
      {"source = \"\", args = [⟦ x as _ ⟧]", int8, std::string("let arg0 = & (x) ; ") + kFill1},
      {"source = \"\", args = [x], checked = false", int8, std::string("let arg0 = & (x) ; ") + kFill1},
      {"source = \"\", args = [x]", Params::right(1), std::string("let arg0 = & (x) ; ") + kFill1},
      {"source = \"\", args = [x]", std::nullopt, std::string("let arg0 = & (x) ; ") + kFill1},
      {"source = \"\", args = [x]", Params::left({{"POINT"}}),
       "error: no built in mapping found for type POINT for param #1; a type override may be required, see "
       "documentation for details"},
      {"source = \"\", args = [x, y]", Params::left({{"INT8"}, {"JSONB"}}),
       "error: optional vorn feature `json` required for type JSONB of param #2"},
      {"source = \"\", args = [x]", Params::left({{"BAD"}}), "error: Rust type mapping for BAD not parsable"},
  };
  for (const Case& c : cases) EXPECT_EQ(args_code(c.src, c.params), c.expected) << c.src;
}

// Two arguments must share a single `reserve` call, with a count of 2 and both size hints summed.
// Only that fragment is searched for, and a bare count of parameters keeps type checks out of the
// output.
TEST(QuoteArgs, TwoArgumentsReserveTogether) {
  std::string code = args_code("source = \"\", args = [a, b]", Params::right(2));
  EXPECT_NE(code.find("query_args . reserve (2usize , 0 + :: vorn :: encode :: Encode ::< vorn :: fake :: Fake >:: "
                      "size_hint (arg0) + :: vorn :: encode :: Encode ::< vorn :: fake :: Fake >:: size_hint "
                      "(arg1)) ;"),
            std::string::npos)
      << code;
}

// Spans decide where the compiler reports a type mismatch, so the check has to carry the span of
// the argument's first token, here `value`.
TEST(QuoteArgs, TheCheckSitsAtTheArgument) {
  TokenStream src = testing::tokenize("source = \"\", args = [value + 1]");
  auto in = syntax::parse_all(src, QueryMacroInput::parse);
  ASSERT_TRUE(in);
  TokenStream out = *quote_args<FakeDb>(*in, describe({}, {}, Params::left({{"INT8"}})));
  // The trees of the source are `source`, `=`, the literal, `,`, `args`, `=` and the bracket
  // group, which puts the group at index 6.
  Span arg = src[6].group()->tokens()[0].span();
  // `let arg0 = & ( E ) ;` is six trees; the check's `#` follows.
  EXPECT_EQ(out[6].span(), arg);
  EXPECT_EQ(out[6].punct()->ch, '#');
}

TEST(QuoteArgs, EachCallGetsTheChecksAndFillOfItsOwnArguments) {
  // The same index at other spans, other counts and other types, and the first again: code built
  // for one call never stands in for another's.
  struct Case {
    const char* src;
    Params params;
    // Indexes count trees, commas included: in `[(w), value + 1, z]` the group `(w)` is tree 0,
    // `value` is 2 and `z` is 6.
    std::vector<size_t> arg_tokens;  // where each argument starts in the group of `args`
  } cases[] = {
      {"source = \"\", args = [value + 1]", Params::left({{"INT8"}}), {0}},
      {"source = \"\", args = [(w), value + 1, z]", Params::left({{"INT8"}, {"TEXT"}, {"INT8"}}), {0, 2, 6}},
      {"args = [y, x], source = \"\"", Params::left({{"INT8"}, {"TEXT"}}), {0, 2}},
      {"source = \"\", args = [value + 1]", Params::left({{"INT8"}}), {0}},
  };
  for (const Case& c : cases) {
    TokenStream src = testing::tokenize(c.src);
    auto in = syntax::parse_all(src, QueryMacroInput::parse);
    ASSERT_TRUE(in) << c.src;
    TokenStream out = *quote_args<FakeDb>(*in, describe({}, {}, c.params));
    std::string code = out.to_string();
    // Searched for rather than indexed, because one case writes `args` before `source`, which
    // moves the bracket group.
    const TokenTree* bracket = nullptr;
    for (const TokenTree& t : src) {
      if (t.is_group(Delimiter::Bracket)) bracket = &t;
    }
    ASSERT_NE(bracket, nullptr);
    const TokenStream& args = bracket->group()->tokens();
    size_t count = c.arg_tokens.size();
    // With count 3 the code must add `arg2` but not `arg3`, so a fill left over from a longer or
    // shorter call would show up.
    EXPECT_NE(code.find("reserve (" + std::to_string(count) + "usize"), std::string::npos) << code;
    EXPECT_NE(code.find("add (arg" + std::to_string(count - 1) + ")"), std::string::npos) << code;
    EXPECT_EQ(code.find("add (arg" + std::to_string(count) + ")"), std::string::npos) << code;
    // After the bindings (`let argI = & ( E ) ;`, six trees each) come the checks
    // (`# [...] if false {...}`, five trees each).
    const auto& types = *c.params.as_left();
    for (size_t i = 0; i < count; ++i) {
      // With three arguments the bindings take 18 trees, so the check of argument 2 starts at 18 +
      // 10 = 28.
      const TokenTree& hash = out[6 * count + 5 * i];
      ASSERT_TRUE(hash.is_punct('#')) << code;
      EXPECT_EQ(hash.span(), args[c.arg_tokens[i]].span()) << c.src << " #" << i;
      // The body is the fifth tree of a check, after `#`, the attribute group, `if` and `false`.
      const Group* body = out[6 * count + 5 * i + 4].group();
      ASSERT_NE(body, nullptr) << code;
      // The cases use only TEXT and INT8, which map to `& str` and `i64`.
      std::string expected = types[i].name() == "TEXT" ? "WrapSame ::< & str , _ >" : "WrapSame ::< i64 , _ >";
      EXPECT_NE(body->tokens().to_string().find(expected), std::string::npos) << body->tokens().to_string();
      EXPECT_NE(body->tokens().to_string().find("dupe_value (arg" + std::to_string(i) + ")"), std::string::npos);
    }
  }
}

TEST(QuoteArgs, ArgumentNamesDoNotCaptureTheCallersVariables) {
  // `args = [arg1, arg0]` with the caller's own `arg0` and `arg1`: the bindings carry the
  // mixed-site span, so `let arg0 = & (arg1)` does not hide the caller's `arg0` from the second.
  auto in = input("source = \"\", args = [arg1, arg0]");
  TokenStream out = *quote_args<FakeDb>(in, describe({}, {}, Params::left({{"INT8"}, {"INT8"}})));
  size_t bindings = 0, uses = 0;
  // Recursive because most uses are nested inside groups such as `(arg0)` or the body of a check;
  // a flat loop would miss them. `std::function` lets the lambda call itself by name.
  std::function<void(const TokenStream&)> walk = [&](const TokenStream& ts) {
    for (const TokenTree& t : ts) {
      if (const Group* g = t.group()) walk(g->tokens());
      const Ident* i = t.ident();
      if (!i || (i->name != "arg0" && i->name != "arg1")) continue;
      // Both kinds of identifier have the same text, so the span alone tells a generated name from
      // the caller's variable.
      if (i->span == Span::mixed_site()) {
        ++bindings;
      } else {
        ++uses;
      }
    }
  };
  walk(out);
  // Each name: its binding, its type check, its size hint and its add; the caller's two once each.
  EXPECT_EQ(bindings, 8u) << out.to_string();
  EXPECT_EQ(uses, 2u) << out.to_string();
}

// One described column: its name with any override, the nullability the database reports
// (`nullopt` when unknown), and the result wanted.
struct ColumnCase {
  const char* name;
  std::optional<bool> nullable;
  std::string expected;  // "ident var type" or "error: ..."
};

// Describes a single column and flattens the converted result into one line. The `r#` is added
// here, since the identifier's `name` holds the text without it.
std::string column(const ColumnCase& c, const char* type = "INT8") {
  auto d = describe({FakeColumn{c.name, {type}}}, {c.nullable});
  auto r = column_to_rust(d, 0);
  if (!r) return "error: " + r.error().display();
  return "r#" + r->ident.name + " " + r->var_name.name + " " + r->column_type.to_tokens().to_string();
}

// Covers how the name's override and the described nullability combine. Unknown nullability counts
// as nullable, and `!` or `?` wins over what the database says. A type override alone doesn't
// settle nullability: `id: i32` on a nullable column still becomes an `Option`, while `id!:
// Vec<u8>` doesn't. The failing rows separate bad identifiers (`count(*)`, `self`, an empty name)
// from bad overrides: `a!:` lacks its type and `a?!` has a second marker.
TEST(ColumnToRust, OverridesNullabilityAndType) {
  ColumnCase cases[] = {
      {"id", false, "r#id vorn_query_as_id i64"},
      {"id", std::nullopt, "r#id vorn_query_as_id :: std :: option :: Option < i64 >"},
      {"id", true, "r#id vorn_query_as_id :: std :: option :: Option < i64 >"},
      {"id!", true, "r#id vorn_query_as_id i64"},
      {"id?", false, "r#id vorn_query_as_id :: std :: option :: Option < i64 >"},
      {"id: i32", true, "r#id vorn_query_as_id :: std :: option :: Option < i32 >"},
      {"id!: Vec<u8>", true, "r#id vorn_query_as_id Vec < u8 >"},
      {"id: _", false, "r#id vorn_query_as_id _"},
      {"id: _", true, "r#id vorn_query_as_id :: std :: option :: Option < _ >"},
      {"type", false, "r#type vorn_query_as_type i64"},
      {"名前", false, "r#名前 vorn_query_as_名前 i64"},
      {"count(*)", false, R"x(error: column name "count(*)" is invalid: "count(*)" is not a valid Rust identifier)x"},
      {"self", false, R"x(error: column name "self" is invalid: "self" is not a valid Rust identifier)x"},
      {"a b", false, R"x(error: column name "a b" is invalid: "a b" is not a valid Rust identifier)x"},
      {"", false, R"x(error: column name "" is invalid: "" is not a valid Rust identifier)x"},
      {"a!:", false, R"x(error: column name "a!:" is invalid: unexpected end of input, expected type)x"},
      {"a?!", false, R"x(error: column name "a?!" is invalid: unexpected token)x"},
  };
  for (const ColumnCase& c : cases) EXPECT_EQ(column(c), c.expected) << c.name;
}

// A missing mapping doesn't make the conversion fail: the column comes back with `compile_error!`
// tokens as its type. JSONB names the feature it needs, while POINT gets the general message.
TEST(ColumnToRust, UnmappedTypesBecomeCompileErrorsInTypePosition) {
  EXPECT_EQ(column({"geo", false, ""}, "POINT"),
            "r#geo vorn_query_as_geo :: core :: compile_error ! {\"no built in mapping found for type POINT of "
            "column #1 (\\\"geo\\\"); a type override may be required, see documentation for details\"}");
  EXPECT_EQ(column({"doc", false, ""}, "JSONB"),
            "r#doc vorn_query_as_doc :: core :: compile_error ! {\"Vorn feature `json` required for type JSONB of "
            "column #1 (\\\"doc\\\")\"}");
  // An explicit `_` skips the mapping lookup, so the same unmapped type gives no error. The
  // `expected` field of these cases is left empty because the result is compared directly.
  EXPECT_EQ(column({"geo: _", false, ""}, "POINT"), "r#geo vorn_query_as_geo _");
}

// Pairs a concrete column with an inferred one, so both read forms appear in one expansion: `id`
// names `i64` and ends in `.into()`, and `name: _` uses plain `try_get`. The position in the
// description becomes the index of the read.
TEST(QuoteQueryAs, ReadsEveryColumnIntoTheRecord) {
  auto d = describe({FakeColumn{"id", {"INT8"}}, FakeColumn{"name: _", {"TEXT"}}}, {false, false});
  auto columns = *columns_to_rust(d);
  Ident args = make_ident("query_args");
  EXPECT_EQ(quote_query_as<FakeDb>(input("source = \"SELECT\""), quote("User"), args, columns).to_string(),
            ":: vorn :: __query_with_result ::< vorn :: fake :: Fake , _ > (\"SELECT\" , query_args) . try_map (| "
            "row : vorn :: fake :: FakeRow | {use :: vorn :: Row as _ ; # [allow (non_snake_case)] let "
            "vorn_query_as_id = row . try_get_unchecked ::< i64 , _ > (0usize) ?. into () ; # [allow "
            "(non_snake_case)] let vorn_query_as_name = row . try_get (1usize) ?; :: std :: result :: Result :: Ok "
            "(User {r#id : vorn_query_as_id , r#name : vorn_query_as_name})})");
  // The same columns without checking: both reads take the unchecked form and neither names a
  // type, even though `id` has a known one.
  std::string unchecked =
      quote_query_as<FakeDb>(input("source = \"SELECT\", checked = false"), quote("User"), args, columns).to_string();
  EXPECT_NE(unchecked.find("let vorn_query_as_id = row . try_get_unchecked (0usize) ?;"), std::string::npos);
  EXPECT_NE(unchecked.find("let vorn_query_as_name = row . try_get_unchecked (1usize) ?;"), std::string::npos);

  // A nullable `_` column keeps its `Option` in the read and leaves only the inner type to
  // inference.
  auto nullable = describe({FakeColumn{"n: _", {"INT8"}}}, {true});
  std::string optional = quote_query_as<FakeDb>(input("source = \"\""), quote("R"), args, *columns_to_rust(nullable)).to_string();
  EXPECT_NE(optional.find("row . try_get ::<:: std :: option :: Option < _ >, _ > (0usize) ?;"), std::string::npos)
      << optional;
}

// Sets the file and span by hand after parsing, so no SQL file has to exist; the generated code
// only mentions the path. The distinct span 42 shows that the `include_str!` tokens take the
// source's position.
TEST(QuoteQueryAs, QueryFilesAreIncludedAtTheSourceSpan) {
  QueryMacroInput in = input("source = \"x\"");
  in.query_file = "/abs/q.sql";
  in.source_span = Span{42};
  TokenStream out = quote_query_as<FakeDb>(in, quote("R"), make_ident("query_args"), {});
  std::string text = out.to_string();
  EXPECT_NE(text.find("(include_str ! (\"/abs/q.sql\") , query_args)"), std::string::npos) << text;
  const Group* group = nullptr;
  // The first group at the top level is the call's argument list, because the angle brackets
  // before it are punctuation rather than groups.
  for (const TokenTree& t : out) {
    if ((group = t.group()) != nullptr) break;
  }
  ASSERT_NE(group, nullptr);
  const TokenStream& call = group->tokens();
  // The three trees are `include_str`, `!` and the parenthesised path.
  EXPECT_EQ(call[0].span(), Span{42});
  EXPECT_EQ(call[1].span(), Span{42});
  EXPECT_EQ(call[2].span(), Span{42});

  // The scalar form passes the SQL text itself.
  auto d = describe({FakeColumn{"n", {"INT8"}}}, {false});
  EXPECT_EQ((*quote_query_scalar(in, make_ident("query_args"), d)).to_string(),
            ":: vorn :: __query_scalar_with_result ::< vorn :: fake :: Fake , i64 , _ > (\"x\" , query_args)");
}

// Covers the typed path and both ways of falling back. `count(*)` is no identifier, so the column
// conversion is never tried; `n: +` has a valid identifier but a broken override, so the
// conversion fails and its error is dropped. In either case a checked query uses the mapped type
// with the described nullability, giving `i64` or an `Option` of it, and an unchecked query gives
// `_`.
TEST(QuoteQueryScalar, TypesTheSingleColumn) {
  struct Case {
    const char* src;
    const char* column;
    std::optional<bool> nullable;
    const char* ty;
  } cases[] = {
      {"source = \"q\"", "n", false, "i64"},
      {"source = \"q\"", "n", std::nullopt, ":: std :: option :: Option < i64 >"},
      {"source = \"q\"", "n!: i32", true, "i32"},
      {"source = \"q\"", "count(*)", false, "i64"},
      {"source = \"q\"", "count(*)", std::nullopt, ":: std :: option :: Option < i64 >"},
      {"source = \"q\", checked = false", "count(*)", false, "_"},
      {"source = \"q\"", "n: +", false, "i64"},
      {"source = \"q\"", "n: +", std::nullopt, ":: std :: option :: Option < i64 >"},
  };
  for (const Case& c : cases) {
    auto d = describe({FakeColumn{c.column, {"INT8"}}}, {c.nullable});
    auto out = quote_query_scalar(input(c.src), make_ident("query_args"), d);
    ASSERT_TRUE(out) << c.column;
    EXPECT_EQ(out->to_string(), std::string(":: vorn :: __query_scalar_with_result ::< vorn :: fake :: Fake , ") +
                                    c.ty + " , _ > (\"q\" , query_args)")
        << c.column;
  }
}

// Two columns must give an error rather than tokens, and that error must keep the position of the
// source expression.
TEST(QuoteQueryScalar, ColumnCountIsASpannedErrorAtTheSource) {
  TokenStream src = testing::tokenize("source = \"q\"");
  auto in = syntax::parse_all(src, QueryMacroInput::parse);
  auto d = describe({FakeColumn{"a", {"INT8"}}, FakeColumn{"b", {"INT8"}}}, {false, false});
  auto out = quote_query_scalar(*in, make_ident("query_args"), d);
  ASSERT_FALSE(out);
  // The box hides the concrete type, so the downcast is needed to reach the message and span.
  const auto* spanned = out.error().downcast<SpannedStdError>();
  ASSERT_NE(spanned, nullptr);
  EXPECT_EQ(spanned->error().message(), "expected exactly 1 column, got 2");
  // Tree 2 is the literal after `source` and `=`.
  EXPECT_EQ(spanned->error().span(), src[2].span());
}

}  // namespace
}  // namespace vorn::macros::query
