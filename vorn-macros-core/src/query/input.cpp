/*
 * Turns the token stream of a query macro into a `QueryMacroInput`. `QueryMacroInput::parse`
 * collects the `key = value` entries first and touches the file system only once all of them have
 * been read. A `QuerySrc` then supplies the canonical path of its query file, if it has one, and
 * after that the SQL text. Both steps go through `resolve_path`, which places relative paths under
 * the manifest directory, and their failures are reported at the span of the source value.
 */
#include "query/input.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "vorn/core/fs.h"
#include "vorn/core/io_error.h"
#include "vorn/core/utf8.h"

#include "vorn/macros/syntax/literal.h"
#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::query {

namespace {

// Also reported when the same key is repeated, as in `record = A, record = B`.
constexpr std::string_view kColliding = "colliding `scalar` or `record` key";
constexpr std::string_view kNulInPath = "a query file path cannot contain a NUL character";

// One or more string literals joined by `+`, values concatenated.
ParseResult<std::string> parse_source_literals(ParseStream& in) {
  std::string sql = VORN_TRY(syntax::parse_lit_str(in));
  // Nothing is inserted between the parts: `"a" + "b"` gives `ab`. A trailing `+` is an error,
  // since a literal must follow it.
  while (in.peek_punct("+")) {
    in.next();
    sql += VORN_TRY(syntax::parse_lit_str(in));
  }
  return sql;
}

// `[a, b, c]`, attributes on the array discarded.
ParseResult<std::vector<syntax::Expr>> parse_args_array(ParseStream& in) {
  VORN_TRY(syntax::parse_outer_attributes(in));
  Group group = VORN_TRY(in.parse_group(Delimiter::Bracket));
  ParseStream content = ParseStream::content(group);
  return syntax::parse_expr_list(content);
}

enum class Key { Unknown, Source, SourceFile, Args, Record, Scalar, Checked };

// The key a non-raw identifier names.
Key key_of(std::string_view name) {
  if (name == "source") return Key::Source;
  if (name == "source_file") return Key::SourceFile;
  if (name == "args") return Key::Args;
  if (name == "record") return Key::Record;
  if (name == "scalar") return Key::Scalar;
  if (name == "checked") return Key::Checked;
  return Key::Unknown;
}

}  // namespace

// Entries may come in any order. A repeated `source`, `source_file`, `args` or `checked` replaces
// the earlier value, while a second `record` or `scalar` is refused.
ParseResult<QueryMacroInput> QueryMacroInput::parse(ParseStream& in) {
  std::optional<std::pair<QuerySrc, Span>> src;
  std::optional<std::vector<syntax::Expr>> args;
  RecordType record;
  bool checked = true;
  bool expect_comma = false;

  while (!in.empty()) {
    // The comma is demanded only when more tokens follow. After a trailing comma the stream is
    // empty, so the key lookup below fails with "expected identifier".
    if (expect_comma) VORN_TRY(in.parse_punct(","));
    // The key is read in place; only a key that is not one of the known ones is copied, for its
    // error.
    const TokenTree* token = in.peek();
    const Ident* ident = token != nullptr ? token->ident() : nullptr;
    // A raw identifier is not taken for a key, so `r#source` is reported as unexpected.
    Key key = ident != nullptr && !ident->raw ? key_of(ident->name) : Key::Unknown;
    if (key == Key::Unknown) {
      Ident unknown = VORN_TRY(in.parse_ident());
      // The `=` is required before the key is called unknown, so `sql "x"` complains about the
      // missing `=` and `sql = "x"` about the key.
      VORN_TRY(in.parse_punct("="));
      return unexpected(SpannedError(
          unknown.span, fmt::format("unexpected input key: {}{}", unknown.raw ? "r#" : "", unknown.name)));
    }
    in.next();
    VORN_TRY(in.parse_punct("="));

    if (key == Key::Source) {
      // Taken before parsing, so the span marks the first literal even when several are joined.
      Span span = in.span();
      std::string sql = VORN_TRY(parse_source_literals(in));
      src.emplace(QuerySrc{QuerySrc::Kind::Inline, std::move(sql)}, span);
    } else if (key == Key::SourceFile) {
      Span span = in.span();
      std::string path = VORN_TRY(syntax::parse_lit_str(in));
      src.emplace(QuerySrc{QuerySrc::Kind::SourceFile, std::move(path)}, span);
    } else if (key == Key::Args) {
      args = VORN_TRY(parse_args_array(in));
    } else if (key == Key::Record) {
      // Any kind other than `AutoRecord` means an earlier entry has set the shape. The key and `=`
      // are already consumed, so the error points at the value.
      if (record.kind != RecordType::Kind::AutoRecord) return unexpected(in.error(kColliding));
      record = RecordType{RecordType::Kind::Explicit, VORN_TRY(syntax::parse_type(in))};
    } else if (key == Key::Scalar) {
      if (record.kind != RecordType::Kind::AutoRecord) return unexpected(in.error(kColliding));
      if (!in.peek_ident("_")) return unexpected(in.error("expected `_`"));
      in.next();
      record = RecordType{RecordType::Kind::Scalar, std::nullopt};
    } else {
      checked = VORN_TRY(syntax::parse_lit_bool(in));
    }
    expect_comma = true;
  }

  if (!src) return unexpected(in.error("expected `source` or `source_file` key"));
  auto [source, span] = std::move(*src);

  QueryMacroInput out;
  out.source_span = span;
  out.record = std::move(record);
  out.args = args ? std::move(*args) : std::vector<syntax::Expr>{};
  out.checked = checked;
  // Must come before `resolve`, which may move the text out of `source`. For a missing file this
  // step fails first, so the message is the bare system error.
  out.query_file = VORN_TRY(source.file_path(span));
  out.sql = VORN_TRY(std::move(source).resolve(span));
  return out;
}

ParseResult<std::optional<std::string>> QuerySrc::file_path(Span span) const {
  if (kind == Kind::Inline) return std::optional<std::string>();
  std::filesystem::path path = VORN_TRY(resolve_path(text, span));
  std::error_code ec;
  // Resolves symlinks and requires the file to exist; with `ec` passed, failures come back as a
  // code instead of an exception.
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) return unexpected(SpannedError(span, IoError::from_errno(ec.value()).display()));
  std::string s = canonical.string();
  if (!is_valid_utf8(s)) return unexpected(SpannedError(span, "query file path cannot be represented as a string"));
  return std::optional<std::string>(std::move(s));
}

// Callable only on an rvalue, because the inline text is moved out and the object is spent
// afterwards.
ParseResult<std::string> QuerySrc::resolve(Span span) && {
  if (kind == Kind::Inline) return std::move(text);
  return read_file_src(text, span);
}

ParseResult<std::string> read_file_src(std::string_view text, Span span) {
  std::filesystem::path path = VORN_TRY(resolve_path(text, span));
  auto contents = read_file(path);
  // An empty `why` means success. The contents are looked at only if the read succeeded.
  std::string why = !contents                   ? contents.error().display()
                    : !is_valid_utf8(*contents) ? "stream did not contain valid UTF-8"
                                                : std::string();
  if (!why.empty()) {
    return unexpected(SpannedError(span, fmt::format("failed to read query file at {}: {}", display_path(path), why)));
  }
  return std::move(contents).value();
}

ParseResult<std::filesystem::path> resolve_path(std::string_view text, Span span) {
  // The operating system would take the path only up to the NUL.
  if (text.find('\0') != std::string_view::npos) return unexpected(SpannedError(span, std::string(kNulInPath)));
  std::filesystem::path path(text);
  // Tested after the NUL check, so `/etc/x` followed by a NUL is reported for the NUL.
  if (path.is_absolute()) {
    return unexpected(SpannedError(span, "absolute paths will only work on the current machine"));
  }
  // Refuses a bare name such as `users.sql`, and also the empty string. `./users.sql` has the
  // parent `.` and passes.
  if (path.parent_path().empty()) {
    return unexpected(
        SpannedError(span, "paths relative to the current file's directory are not currently supported"));
  }
  const char* dir = std::getenv("CARGO_MANIFEST_DIR");
  // A value that is not UTF-8 is treated like an unset one and gives the same message.
  if (dir == nullptr || !is_valid_utf8(dir)) {
    return unexpected(SpannedError(span, "CARGO_MANIFEST_DIR is not set; please use Cargo to build"));
  }
  return std::filesystem::path(dir) / path;
}

}  // namespace vorn::macros::query
