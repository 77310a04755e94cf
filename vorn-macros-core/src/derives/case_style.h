#pragma once
// The `rename_all` case styles and the conversion of a Rust name into one of them. Pure functions
// over UTF-8 text; thread-safe.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::macros::derives {

enum class CaseStyle {
  Lower,               // "lowercase"
  Snake,               // "snake_case"
  Upper,               // "UPPERCASE"
  ScreamingSnake,      // "SCREAMING_SNAKE_CASE"
  Kebab,               // "kebab-case"
  Camel,               // "camelCase"
  Pascal,              // "PascalCase"
};

struct CaseStyleName {
  std::string_view text;
  CaseStyle style;
};

// Every style under the name the attribute gives it.
inline constexpr std::array<CaseStyleName, 7> kCaseStyles = {{
    {"lowercase", CaseStyle::Lower},
    {"snake_case", CaseStyle::Snake},
    {"UPPERCASE", CaseStyle::Upper},
    {"SCREAMING_SNAKE_CASE", CaseStyle::ScreamingSnake},
    {"kebab-case", CaseStyle::Kebab},
    {"camelCase", CaseStyle::Camel},
    {"PascalCase", CaseStyle::Pascal},
}};

// The style named exactly (case-sensitively) `text`.
std::optional<CaseStyle> parse_case_style(std::string_view text);

// `name` in `style`. Never fails; the word-splitting styles give an empty text for a name without
// letters or digits. Bytes that are not UTF-8 count as separators (and are kept by the two
// whole-name styles).
std::string rename_all(std::string_view name, CaseStyle style);

}  // namespace vorn::macros::derives
