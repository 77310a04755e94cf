/*
 * Builds shared strings, strips prefixes and writes the text to JSON.
 */
#include "vorn/core/ustr.h"

#include <nlohmann/json.hpp>

namespace vorn {

UStr::UStr(std::string text) : block_(std::make_shared<const std::string>(std::move(text))) { text_ = *block_; }

std::optional<UStr> UStr::strip_prefix(std::string_view prefix) const {
  if (!text_.starts_with(prefix)) return std::nullopt;
  std::string_view rest = text_.substr(prefix.size());
  // The tail of static text can be viewed in place; other text is copied into a block of its own.
  if (is_static()) return from_static(rest);
  return UStr(std::string(rest));
}

void to_json(nlohmann::json& j, const UStr& u) { j = std::string(u.view()); }
void to_json(nlohmann::ordered_json& j, const UStr& u) { j = std::string(u.view()); }

}  // namespace vorn
