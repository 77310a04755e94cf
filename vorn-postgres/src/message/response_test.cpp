#include "vorn/postgres/message/response.h"

#include <gtest/gtest.h>

#include "testing/messages.h"
#include "testing/wire.h"
#include "vorn/postgres/error.h"

namespace vorn::postgres {
namespace {

using testing::protocol_text;

using Fieldlist = std::vector<std::pair<char, std::string>>;

// Fields as the server writes them, closed by a zero byte.
Bytes notice_body(const Fieldlist& fields, bool terminated = true) {
  std::vector<std::uint8_t> out;
  for (const auto& [type, value] : fields) {
    out.push_back(static_cast<std::uint8_t>(type));
    out.insert(out.end(), value.begin(), value.end());
    out.push_back(0);
  }
  if (terminated) out.push_back(0);
  return Bytes(std::move(out));
}

const std::string kUniqueMessage = "duplicate key value violates unique constraint";

struct SeverityCase {
  const char* name;
  Fieldlist fields;
  PgSeverity severity;
  std::string code;
  std::string message;
};

TEST(Notice, SeverityCodeAndMessage) {
  const SeverityCase table[] = {
      {"unique violation", {{'S', "ERROR"}, {'V', "ERROR"}, {'C', "23505"}, {'M', kUniqueMessage}},
       PgSeverity::Error, "23505", kUniqueMessage},
      {"S and C only", {{'S', "NOTICE"}, {'C', "00000"}}, PgSeverity::Notice, "00000", ""},
      {"localized S without V", {{'S', "FEHLER"}, {'C', "42P01"}}, PgSeverity::Log, "42P01", ""},
      {"localized S with V", {{'S', "WARNUNG"}, {'V', "WARNING"}, {'C', "01000"}}, PgSeverity::Warning, "01000", ""},
      {"V after C and M is never examined", {{'C', "42P01"}, {'M', "m"}, {'V', "FATAL"}}, PgSeverity::Log, "42P01", "m"},
      {"V after C and M, even when unknown", {{'C', "42P01"}, {'M', "m"}, {'V', "Warning"}}, PgSeverity::Log, "42P01", "m"},
      {"second C after stop ignored", {{'C', "11111"}, {'M', "m"}, {'C', "22222"}}, PgSeverity::Log, "11111", "m"},
      {"second C before stop replaces", {{'C', "11111"}, {'C', "22222"}, {'M', "m"}}, PgSeverity::Log, "22222", "m"},
      {"V wins over S", {{'V', "PANIC"}, {'S', "LOG"}}, PgSeverity::Panic, "", ""},
      {"S before V", {{'S', "INFO"}, {'V', "DEBUG"}}, PgSeverity::Debug, "", ""},
      {"empty body", {}, PgSeverity::Log, "", ""},
      {"non-UTF-8 other field", {{'D', "\xff"}, {'M', "m"}}, PgSeverity::Log, "", "m"},
  };
  for (const SeverityCase& c : table) {
    auto r = Notice::decode_body(notice_body(c.fields));
    ASSERT_TRUE(r) << c.name << ": " << r.error().display();
    EXPECT_EQ(r->severity(), c.severity) << c.name;
    EXPECT_EQ(r->code(), c.code) << c.name;
    EXPECT_EQ(r->message(), c.message) << c.name;
  }
}

TEST(Notice, EveryWireWordOfTheSeverityScale) {
  const std::pair<const char*, PgSeverity> table[] = {
      {"PANIC", PgSeverity::Panic},     {"FATAL", PgSeverity::Fatal},   {"ERROR", PgSeverity::Error},
      {"WARNING", PgSeverity::Warning}, {"NOTICE", PgSeverity::Notice}, {"DEBUG", PgSeverity::Debug},
      {"INFO", PgSeverity::Info},       {"LOG", PgSeverity::Log},
  };
  for (auto [word, severity] : table) {
    EXPECT_EQ(*severity_try_from(word), severity);
    EXPECT_EQ(Notice::decode_body(notice_body({{'V', word}}))->severity(), severity);
  }
  EXPECT_EQ(debug_name(PgSeverity::Warning), "Warning");
}

TEST(Notice, DecodeFailures) {
  const std::pair<Fieldlist, std::string> table[] = {
      {{{'V', "Warning"}}, "unknown severity: \"Warning\" (vorn_postgres::message::response:47)"},
      {{{'M', "\xff"}}, std::string(kNoticeNotUtf8)},
      {{{'C', "2350\xc3"}}, std::string(kNoticeNotUtf8)},
      {{{'S', "\xe9rror"}}, std::string(kNoticeNotUtf8)},
      {{{'V', "\xe9rror"}}, std::string(kNoticeNotUtf8)},
  };
  for (const auto& [fields, text] : table) {
    auto r = Notice::decode_body(notice_body(fields));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(protocol_text(r.error()), text);
  }
  EXPECT_EQ(kNoticeNotUtf8.size(), 246u);
}

TEST(Notice, ToleratesCutOffBodies) {
  // An unterminated last field and a missing terminator are not failures.
  std::vector<std::uint8_t> body = {'C', '4', '2', 0, 'M', 'c', 'u', 't'};
  auto r = Notice::decode_body(Bytes(body));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code(), "42");
  EXPECT_EQ(r->message(), "");
  EXPECT_TRUE(Notice::decode_body(notice_body({{'M', "x"}}, false)));
  EXPECT_TRUE(Notice::decode_body(testing::wire_bytes("43")));
}

TEST(Fields, IteratesTypeAndRangeUntilTerminator) {
  Bytes body = notice_body({{'S', "ERROR"}, {'C', ""}, {'M', "m"}});
  Fields fields(body.span());
  std::vector<std::tuple<char, std::size_t, std::size_t>> seen;
  while (auto f = fields.next()) seen.emplace_back(static_cast<char>(f->type), f->start, f->end);
  using T = std::tuple<char, std::size_t, std::size_t>;
  EXPECT_EQ(seen, (std::vector<T>{T{'S', 1, 6}, T{'C', 8, 8}, T{'M', 10, 11}}));

  std::vector<std::uint8_t> garbage = {'X', 'a', 0, 0, 'Y', 'b', 0};
  Fields after_terminator(garbage);
  ASSERT_TRUE(after_terminator.next());
  EXPECT_FALSE(after_terminator.next());
}

TEST(Notice, GetReadsFromTheStartOfTheBody) {
  Bytes body = notice_body({{'C', "23505"}, {'M', kUniqueMessage}, {'n', "t_pkey"}, {'D', "\xff"}, {'n', "second"}});
  auto r = Notice::decode_body(body);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get('n'), "t_pkey");
  EXPECT_FALSE(r->get('D'));
  ASSERT_TRUE(r->get_raw('D'));
  EXPECT_EQ(r->get_raw('D')->size(), 1u);
  EXPECT_FALSE(r->get('Z'));
  // The message borrows the body.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(r->message().data()), body.data() + 8);
}

}  // namespace
}  // namespace vorn::postgres
