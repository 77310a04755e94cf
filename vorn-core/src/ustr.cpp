#include "vorn/core/ustr.h"

namespace vorn {

UStr::UStr(std::string text) : block_(std::make_shared<const std::string>(std::move(text))) { text_ = *block_; }

std::optional<UStr> UStr::strip_prefix(std::string_view prefix) const {
  if (!text_.starts_with(prefix)) return std::nullopt;
  std::string_view rest = text_.substr(prefix.size());
  if (is_static()) return from_static(rest);
  return UStr(std::string(rest));
}

}  // namespace vorn
