#pragma once
// UStr: an immutable string that is either static text or a shared, atomically counted block;
// compared and hashed by content, so maps keyed by UStr are searched with plain text.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include "vorn/core/text.h"

namespace vorn {

class UStr {
 public:
  UStr() = default;
  // Static: refers to the literal, copies nothing. Only constant arrays of static storage (string
  // literals) qualify: the constructor runs at compile time, and a mutable array is refused.
  template <std::size_t N>
  consteval UStr(const char (&literal)[N]) : text_(literal, N - 1) {}
  template <std::size_t N>
  UStr(char (&)[N]) = delete;
  // REQUIRES: `text` lives for the whole run of the program.
  static UStr from_static(std::string_view text) {
    UStr u;
    u.text_ = text;
    return u;
  }
  // Shared: the text moves into one new counted block.
  explicit UStr(std::string text);

  UStr(const UStr&) = default;
  UStr& operator=(const UStr&) = default;
  UStr(UStr&& other) noexcept : text_(other.text_), block_(std::move(other.block_)) { other.text_ = {}; }
  UStr& operator=(UStr&& other) noexcept {
    text_ = other.text_;
    block_ = std::move(other.block_);
    other.text_ = {};
    return *this;
  }

  bool is_static() const { return !block_; }
  std::string_view view() const { return text_; }
  operator std::string_view() const { return text_; }
  const char* data() const { return text_.data(); }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

  // The rest after `prefix`, or none when the text does not start with it. A Static result
  // refers to the same static text; a Shared one is a new block.
  std::optional<UStr> strip_prefix(std::string_view prefix) const;

  friend bool operator==(const UStr& a, const UStr& b) { return a.text_ == b.text_; }
  friend bool operator==(const UStr& a, std::string_view b) { return a.text_ == b; }
  template <std::size_t N>
  friend bool operator==(const UStr& a, const char (&b)[N]) {
    return a.text_ == std::string_view(b, N - 1);
  }

 private:
  std::string_view text_;
  std::shared_ptr<const std::string> block_;
};

// Transparent hash and equality: a map keyed by UStr finds entries by std::string_view.
struct UStrHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
struct UStrEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Written as one plain JSON string.
void to_json(nlohmann::json& j, const UStr& u);
void to_json(nlohmann::ordered_json& j, const UStr& u);

}  // namespace vorn

template <>
struct std::hash<vorn::UStr> {
  std::size_t operator()(const vorn::UStr& u) const { return std::hash<std::string_view>{}(u.view()); }
};

// Display and Debug of a UStr are the bare text, padded by the format spec.
template <>
struct fmt::formatter<vorn::UStr> : vorn::PaddedTextFormatter {
  template <class Ctx>
  auto format(const vorn::UStr& u, Ctx& ctx) const {
    return format_text(u.view(), ctx);
  }
};
