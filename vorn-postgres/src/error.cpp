/*
 * Gives typed access to the fields of a server error and renders them for debugging. The body is
 * decoded once into a Notice, and the accessors look fields up in it by their one-letter codes on
 * each call. A field that is absent or does not parse becomes an empty optional, so a sparse error
 * report is still usable.
 */
#include "vorn/postgres/error.h"

#include "vorn/core/int_prefix.h"
#include "vorn/core/text.h"

namespace vorn::postgres {
namespace {

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::string debug_opt_text(std::optional<std::string_view> text) {
  return debug_option(text ? std::optional<std::string>(debug_str(*text)) : std::nullopt);
}

}  // namespace

std::string PgErrorPosition::debug() const {
  if (const auto* original = std::get_if<Original>(&value))
    return DebugTuple("Original").field(std::to_string(original->position)).finish();
  // std::get throws if the variant holds something else, so a new alternative needs its own branch
  // before this line.
  const auto& internal = std::get<Internal>(value);
  return DebugStruct("Internal")
      .field("position", std::to_string(internal.position))
      .field("query", debug_str(internal.query))
      .finish();
}

Result<PgDatabaseError> PgDatabaseError::decode_body(Bytes body) {
  // An error body has the same field layout as a notice, so the notice decoder serves both;
  // VORN_TRY passes its failure on to the caller.
  return PgDatabaseError(VORN_TRY(Notice::decode_with(std::move(body))));
}

std::optional<std::size_t> PgDatabaseError::line() const {
  auto raw = notice_.get_raw('L');
  if (!raw) return std::nullopt;
  return parse_int_prefix<std::size_t>(*raw);
}

std::optional<PgErrorPosition> PgDatabaseError::position() const {
  // The position in the client's own statement wins. If 'P' is missing or is not a number, control
  // falls through to the internal position.
  if (auto raw = notice_.get_raw('P'))
    if (auto n = parse_int_prefix<std::size_t>(*raw)) return PgErrorPosition{PgErrorPosition::Original{*n}};
  auto raw = notice_.get_raw('p');
  if (!raw) return std::nullopt;
  auto n = parse_int_prefix<std::size_t>(*raw);
  auto query = notice_.get('q');
  // An internal position counts within the query in 'q', so one without the other is dropped: 'p'
  // = 12 with no 'q' gives none.
  if (!n || !query) return std::nullopt;
  return PgErrorPosition{PgErrorPosition::Internal{*n, *query}};
}

DatabaseErrorKind PgDatabaseError::kind() const {
  // Whole codes are compared, not their class, so another code starting with 23, such as 23P01,
  // ends as Other.
  std::string_view code = code_text();
  if (code == "23505") return DatabaseErrorKind::Unique;
  if (code == "23503") return DatabaseErrorKind::ForeignKey;
  if (code == "23502") return DatabaseErrorKind::NotNull;
  if (code == "23514") return DatabaseErrorKind::Check;
  return DatabaseErrorKind::Other;
}

bool PgDatabaseError::is_transient_in_connect_phase() const {
  // Only these two exact codes count as transient; the answer is meant for the connect phase and
  // says nothing about retrying a statement.
  return code_text() == "53300" || code_text() == "57P03";
}

// Copies the view into a string, so the result stays valid after this error object is gone.
std::optional<std::string> PgDatabaseError::constraint() const { return owned(constraint_name()); }
std::optional<std::string> PgDatabaseError::table() const { return owned(table_name()); }

std::string PgDatabaseError::debug() const {
  // Both are computed once up front because the chain below tests each optional and then reads it.
  auto pos = position();
  auto line_no = line();
  return DebugStruct("PgDatabaseError")
      .field("severity", debug_name(severity()))
      .field("code", debug_str(code_text()))
      .field("message", debug_str(message_text()))
      .field("detail", debug_opt_text(detail()))
      .field("hint", debug_opt_text(hint()))
      .field("position", debug_option(pos ? std::optional<std::string>(pos->debug()) : std::nullopt))
      .field("where", debug_opt_text(where()))
      .field("schema", debug_opt_text(schema()))
      .field("table", debug_opt_text(table_name()))
      .field("column", debug_opt_text(column()))
      .field("data_type", debug_opt_text(data_type()))
      .field("constraint", debug_opt_text(constraint_name()))
      .field("file", debug_opt_text(file()))
      .field("line", debug_option(line_no ? std::optional<std::string>(std::to_string(*line_no)) : std::nullopt))
      .field("routine", debug_opt_text(routine()))
      .finish();
}

}  // namespace vorn::postgres
