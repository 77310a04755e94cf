/*
 * Builds ErrorResponse bodies byte by byte, decodes them into PgDatabaseError and checks what the
 * accessors return. Most tests go through error_of, which frames a list of type and value pairs
 * and throws if decoding fails, so they see only decoded errors. The last test calls the decoder
 * directly because it needs the failure itself. Absent fields and half-valid numbers get as much
 * attention as ordinary errors.
 */
#include "vorn/postgres/error.h"

#include <gtest/gtest.h>

#include "testing/wire.h"
#include "vorn/core/text.h"

namespace vorn::postgres {
namespace {

using Fieldlist = std::vector<std::pair<char, std::string>>;

// Each field becomes its type byte, the value and a NUL, and one more zero byte ends the list.
// {{'C', "23505"}} therefore gives 1 + 5 + 1 + 1 = 8 bytes, and an empty list gives a single zero
// byte.
PgDatabaseError error_of(const Fieldlist& fields) {
  std::vector<std::uint8_t> out;
  for (const auto& [type, value] : fields) {
    out.push_back(static_cast<std::uint8_t>(type));
    out.insert(out.end(), value.begin(), value.end());
    out.push_back(0);
  }
  out.push_back(0);
  auto r = ReceivedMessage{BackendMessageFormat::ErrorResponse, Bytes(std::move(out))}.decode<PgDatabaseError>();
  // Throwing puts the decoder's own text in the test output and stops before value() is taken from
  // a failed result.
  if (!r) throw std::runtime_error(r.error().display());
  return std::move(r).value();
}

TEST(PgDatabaseError, UniqueViolationKeepsLaterFieldsReachable) {
  // The constraint and table fields follow the message, so finding them requires a lookup that
  // goes on past the fields read first.
  PgDatabaseError e = error_of({{'S', "ERROR"}, {'V', "ERROR"}, {'C', "23505"},
                                {'M', "duplicate key value violates unique constraint"}, {'n', "t_pkey"}, {'t', "t"}});
  EXPECT_EQ(e.severity(), PgSeverity::Error);
  EXPECT_EQ(e.code(), "23505");
  EXPECT_EQ(e.kind(), DatabaseErrorKind::Unique);
  EXPECT_TRUE(e.is_unique_violation());
  EXPECT_FALSE(e.is_transient_in_connect_phase());
  EXPECT_EQ(e.constraint(), "t_pkey");
  EXPECT_EQ(e.table(), "t");
  EXPECT_FALSE(e.detail());
}

TEST(PgDatabaseError, KindAndTransienceByCode) {
  // Codes 53300 and 57P03 are transient yet still of kind Other, so the kind alone can't tell a
  // caller whether connecting again may help.
  const std::tuple<const char*, DatabaseErrorKind, bool> table[] = {
      {"23505", DatabaseErrorKind::Unique, false},     {"23503", DatabaseErrorKind::ForeignKey, false},
      {"23502", DatabaseErrorKind::NotNull, false},    {"23514", DatabaseErrorKind::Check, false},
      {"53300", DatabaseErrorKind::Other, true},       {"57P03", DatabaseErrorKind::Other, true},
      {"42P01", DatabaseErrorKind::Other, false},      {"", DatabaseErrorKind::Other, false},
  };
  for (auto [code, kind, transient] : table) {
    // The empty code stands for a body with no 'C' field at all, not for a 'C' field with an empty
    // value.
    PgDatabaseError e = error_of(code[0] ? Fieldlist{{'C', code}} : Fieldlist{});
    EXPECT_EQ(e.kind(), kind) << code;
    EXPECT_EQ(e.is_transient_in_connect_phase(), transient) << code;
    EXPECT_EQ(e.code(), code);
  }
  EXPECT_TRUE(error_of({{'C', "23503"}}).is_foreign_key_violation());
  EXPECT_TRUE(error_of({{'C', "23514"}}).is_check_violation());
}

TEST(PgDatabaseError, Position) {
  struct Case {
    Fieldlist fields;
    std::string debug;
  };
  // An original position wins only if it has a number: "abc" falls through to the internal
  // position, while "+7x" yields 7 from its leading digits. An internal position needs both 'p'
  // and a 'q' that is valid UTF-8.
  const Case table[] = {
      {{{'P', "15"}}, "Some(Original(15))"},
      {{{'p', "3"}, {'q', "SELECT 1"}}, "Some(Internal { position: 3, query: \"SELECT 1\" })"},
      {{{'p', "3"}}, "None"},
      {{{'P', "abc"}, {'p', "3"}, {'q', "SELECT 1"}}, "Some(Internal { position: 3, query: \"SELECT 1\" })"},
      {{{'P', "+7x"}}, "Some(Original(7))"},
      {{{'p', "3"}, {'q', "\xff"}}, "None"},
      {{}, "None"},
  };
  for (const Case& c : table) {
    PgDatabaseError e = error_of(c.fields);  // the query borrows its body
    auto pos = e.position();
    EXPECT_EQ(debug_option(pos ? std::optional<std::string>(pos->debug()) : std::nullopt), c.debug);
  }
}

TEST(PgDatabaseError, Line) {
  EXPECT_EQ(error_of({{'L', "1234"}}).line(), 1234u);
  EXPECT_EQ(error_of({{'L', "x"}}).line(), std::nullopt);
  // A lone sign reads as 0, but a negative number can't fit the unsigned result and reads as
  // absent.
  EXPECT_EQ(error_of({{'L', "-"}}).line(), 0u);
  EXPECT_EQ(error_of({{'L', "-3"}}).line(), std::nullopt);
  EXPECT_EQ(error_of({}).line(), std::nullopt);
}

TEST(PgDatabaseError, DisplayIsTheMessageAndDebugListsEveryField) {
  PgDatabaseError e = error_of({{'S', "ERROR"}, {'V', "ERROR"}, {'C', "42P01"},
                                {'M', "relation does not exist"}, {'P', "15"}, {'F', "parse_relation.c"},
                                {'L', "1392"}, {'R', "parserOpenTable"}});
  EXPECT_EQ(e.display(), "relation does not exist");
  // Wrapping in the general Error adds a prefix that the database error's own display lacks.
  EXPECT_EQ(Error(e).display(), "error returned from database: relation does not exist");
  EXPECT_EQ(e.debug(),
            "PgDatabaseError { severity: Error, code: \"42P01\", message: \"relation does not exist\", detail: None, "
            "hint: None, position: Some(Original(15)), where: None, schema: None, table: None, column: None, "
            "data_type: None, constraint: None, file: Some(\"parse_relation.c\"), line: Some(1392), routine: "
            "Some(\"parserOpenTable\") }");
}

TEST(PgDatabaseError, EmptyBody) {
  PgDatabaseError e = error_of({});
  // With no severity field the result is Log, not Error, so severity alone doesn't show that the
  // server sent one.
  EXPECT_EQ(e.severity(), PgSeverity::Log);
  EXPECT_EQ(e.message(), "");
  EXPECT_EQ(e.code(), "");
  EXPECT_EQ(e.kind(), DatabaseErrorKind::Other);
}

TEST(PgDatabaseError, DecodeFailureIsWrappedAsReadingErrorResponse) {
  // The first zero ends the value "Warn" and the second ends the field list, so the framing is
  // valid and only the severity text can cause the failure.
  std::vector<std::uint8_t> body = {'V', 'W', 'a', 'r', 'n', 0, 0};
  auto r = ReceivedMessage{BackendMessageFormat::ErrorResponse, Bytes(body)}.decode<PgDatabaseError>();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "encountered unexpected or invalid data: Postgres protocol error (reading ErrorResponse): unknown "
            "severity: \"Warn\" (vorn_postgres::message::response:47) (vorn_postgres::message:138)");
}

}  // namespace
}  // namespace vorn::postgres
