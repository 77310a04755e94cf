#pragma once
// The query macro's input: `key = value` entries naming the SQL (inline or a query file under
// the package's manifest directory), the arguments, the output shape and the `checked` flag.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vorn/macros/parse.h"
#include "vorn/macros/syntax/ast.h"

namespace vorn::macros::query {

struct RecordType {
  enum class Kind { AutoRecord, Explicit, Scalar };
  Kind kind = Kind::AutoRecord;
  std::optional<syntax::Type> type;  // Explicit
};

struct QueryMacroInput {
  std::string sql;
  Span source_span;
  RecordType record;
  std::vector<syntax::Expr> args;
  bool checked = true;
  std::optional<std::string> query_file;  // canonical absolute path, when from `source_file`

  // Parses the whole macro input; every token must be consumed.
  static ParseResult<QueryMacroInput> parse(ParseStream& in);
};

struct QuerySrc {
  enum class Kind { Inline, SourceFile };
  Kind kind = Kind::Inline;
  std::string text;  // Inline: the joined literals; SourceFile: the path as written

  // The canonical path of a query file as UTF-8 text; none for inline SQL.
  ParseResult<std::optional<std::string>> file_path(Span span) const;
  // The SQL text: the inline text or the file's contents.
  ParseResult<std::string> resolve(Span span) &&;
};

ParseResult<std::string> read_file_src(std::string_view path, Span span);
ParseResult<std::filesystem::path> resolve_path(std::string_view path, Span span);

}  // namespace vorn::macros::query
