/*
 * Maps the name of a SQL function to the type and nullability of its result, and splits the P4
 * text that names it. A caller first parses the text into a name and a count, then looks the name
 * up among the scalars or among the aggregates and window functions. The two tables stay apart
 * because a name such as max stands in both, and the caller's choice of lookup decides which is
 * meant. The lookups ignore the argument count.
 */
#include "explain/functions.h"

#include <charconv>
#include <unordered_map>

namespace vorn::sqlite::explain {

namespace {

using T = FunctionResult::Type;
using N = FunctionResult::Nulls;

// Built on the first call and shared by later ones. The keys are views of string literals, so they
// stay valid as long as the table does.
const std::unordered_map<std::string_view, FunctionResult>& scalar_table() {
  static const std::unordered_map<std::string_view, FunctionResult> table = {
      {"abs", {T::Numeric, N::FromArgs}},
      {"changes", {T::Integer, N::Never}},
      {"char", {T::Text, N::Never}},
      {"concat", {T::Text, N::Never}},
      {"concat_ws", {T::Text, N::FirstArg}},
      {"format", {T::Text, N::FirstArg}},
      {"glob", {T::Integer, N::FromArgs}},
      {"hex", {T::Text, N::Never}},
      {"instr", {T::Integer, N::FromArgs}},
      {"json_array", {T::Text, N::Never}},
      {"json_object", {T::Text, N::Never}},
      {"json_quote", {T::Text, N::Never}},
      {"json_type", {T::Text, N::Always}},
      {"json_valid", {T::Integer, N::FromArgs}},
      {"last_insert_rowid", {T::Integer, N::Never}},
      {"length", {T::Integer, N::FromArgs}},
      {"like", {T::Integer, N::FromArgs}},
      {"lower", {T::Text, N::FromArgs}},
      {"ltrim", {T::Text, N::FromArgs}},
      {"max", {T::Arg, N::FromArgs}},
      {"min", {T::Arg, N::FromArgs}},
      {"nullif", {T::Arg, N::Always}},
      {"octet_length", {T::Integer, N::FromArgs}},
      {"printf", {T::Text, N::FirstArg}},
      {"quote", {T::Text, N::Never}},
      {"random", {T::Integer, N::Never}},
      {"randomblob", {T::Blob, N::Never}},
      {"replace", {T::Text, N::FromArgs}},
      {"round", {T::Float, N::FromArgs}},
      {"rtrim", {T::Text, N::FromArgs}},
      {"sign", {T::Integer, N::Always}},
      {"sqlite_source_id", {T::Text, N::Never}},
      {"sqlite_version", {T::Text, N::Never}},
      {"substr", {T::TextOrBlob, N::FromArgs}},
      {"substring", {T::TextOrBlob, N::FromArgs}},
      {"total_changes", {T::Integer, N::Never}},
      {"trim", {T::Text, N::FromArgs}},
      {"typeof", {T::Text, N::Never}},
      {"unhex", {T::Blob, N::Always}},
      {"unicode", {T::Integer, N::Always}},
      {"upper", {T::Text, N::FromArgs}},
      {"zeroblob", {T::Blob, N::Never}},
  };
  return table;
}

// Window functions share this table. Those that read another row, such as lag, are Always because
// that row may not exist even when the argument is NOT NULL; count and total are Never since they
// give a number over no rows too.
const std::unordered_map<std::string_view, FunctionResult>& aggregate_table() {
  static const std::unordered_map<std::string_view, FunctionResult> table = {
      {"avg", {T::Float, N::FromArgs}},
      {"count", {T::Integer, N::Never}},
      {"cume_dist", {T::Float, N::Never}},
      {"dense_rank", {T::Integer, N::Never}},
      {"first_value", {T::Arg, N::Always}},
      {"group_concat", {T::Text, N::FromArgs}},
      {"json_group_array", {T::Text, N::Never}},
      {"json_group_object", {T::Text, N::Never}},
      {"lag", {T::Arg, N::Always}},
      {"last_value", {T::Arg, N::Always}},
      {"lead", {T::Arg, N::Always}},
      {"max", {T::Arg, N::FromArgs}},
      {"min", {T::Arg, N::FromArgs}},
      {"nth_value", {T::Arg, N::Always}},
      {"ntile", {T::Integer, N::Never}},
      {"percent_rank", {T::Float, N::Never}},
      {"rank", {T::Integer, N::Never}},
      {"row_number", {T::Integer, N::Never}},
      {"string_agg", {T::Text, N::FromArgs}},
      {"sum", {T::IntOrFloat, N::FromArgs}},
      {"total", {T::Float, N::Never}},
  };
  return table;
}

// Matches the exact bytes, so "ABS" does not find "abs".
std::optional<FunctionResult> find(const std::unordered_map<std::string_view, FunctionResult>& table,
                                   std::string_view name) {
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// The returned name is a view into p4, so the text must outlive it.
FunctionName parse_function_name(std::string_view p4) {
  std::size_t open = p4.find('(');
  if (open == std::string_view::npos || p4.empty() || p4.back() != ')') return {p4, std::nullopt};
  // The length cannot wrap: '(' at open and a final ')' are two characters, so the size is at
  // least open + 2. For "min(-1)", open is 3 and the size 7, which leaves the 2 characters "-1".
  std::string_view digits = p4.substr(open + 1, p4.size() - open - 2);
  int n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Empty parentheses, a number too large for int and trailing characters as in "1x" all give back
  // the whole text as the name.
  if (ec != std::errc() || end != digits.data() + digits.size()) return {p4, std::nullopt};
  return {p4.substr(0, open), n};
}

std::optional<FunctionResult> scalar_function(std::string_view name) { return find(scalar_table(), name); }

std::optional<FunctionResult> aggregate_function(std::string_view name) { return find(aggregate_table(), name); }

}  // namespace vorn::sqlite::explain
