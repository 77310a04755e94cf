#pragma once
// Names of prepared statements and portals: unnamed, or a non-zero 32-bit number written as a
// fixed prefix and the decimal number. Plain copyable values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace vorn::postgres {

// An optional non-zero number; absent for the unnamed statement or portal.
class IdInner {
 public:
  constexpr IdInner() = default;
  // REQUIRES: n != 0.
  static constexpr IdInner numbered(std::uint32_t n) { return IdInner(n); }
  constexpr std::optional<std::uint32_t> number() const {
    return n_ == 0 ? std::nullopt : std::optional<std::uint32_t>(n_);
  }
  constexpr bool is_unnamed() const { return n_ == 0; }
  // IdInner(Some(7)), IdInner(None)
  std::string debug() const;
  friend constexpr bool operator==(IdInner, IdInner) = default;

 private:
  constexpr explicit IdInner(std::uint32_t n) : n_(n) {}
  std::uint32_t n_ = 0;  // 0 stands for unnamed
};

// A prefix and a number, displayed as the prefix followed by the decimal number (vorn_s_12).
struct DisplayId {
  std::string_view prefix;
  std::uint32_t number;
  std::string to_string() const;
};

// Shared by both id kinds: the wire form is the prefix, the decimal number and a NUL, or a
// lone NUL for the unnamed id.
template <class Tag>
class NamedId {
 public:
  static constexpr std::string_view PREFIX = Tag::PREFIX;
  static constexpr std::string_view DEBUG_NAME = Tag::DEBUG_NAME;
  static_assert(PREFIX.size() == 7);

  static constexpr NamedId unnamed() { return NamedId(); }
  static constexpr NamedId numbered(std::uint32_t n) { return n == 0 ? NamedId() : NamedId(IdInner::numbered(n)); }
  constexpr NamedId() = default;
  constexpr IdInner inner() const { return inner_; }

  // The following id: unnamed stays unnamed, 4294967295 wraps to 1.
  constexpr NamedId next() const {
    auto n = inner_.number();
    if (!n) return *this;
    return numbered(*n == UINT32_MAX ? 1 : *n + 1);
  }
  // Length of the wire form, NUL included.
  constexpr std::size_t name_len() const {
    auto n = inner_.number();
    if (!n) return 1;
    std::size_t digits = 1;
    for (std::uint32_t v = *n; v >= 10; v /= 10) ++digits;
    return PREFIX.size() + digits + 1;
  }
  void put_name_with_nul(std::vector<std::uint8_t>& buf) const {
    if (auto n = inner_.number()) {
      buf.insert(buf.end(), PREFIX.begin(), PREFIX.end());
      put_decimal(buf, *n);
    }
    buf.push_back(0);
  }
  // None for the unnamed id.
  std::optional<DisplayId> display() const {
    auto n = inner_.number();
    if (!n) return std::nullopt;
    return DisplayId{PREFIX, *n};
  }
  // StatementId(IdInner(Some(7)))
  std::string debug() const { return std::string(DEBUG_NAME) + "(" + inner_.debug() + ")"; }
  friend constexpr bool operator==(NamedId, NamedId) = default;

 private:
  constexpr explicit NamedId(IdInner inner) : inner_(inner) {}
  static void put_decimal(std::vector<std::uint8_t>& buf, std::uint32_t n) {
    char digits[10];
    int len = 0;
    do {
      digits[len++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (len > 0) buf.push_back(static_cast<std::uint8_t>(digits[--len]));
  }
  IdInner inner_;
};

struct StatementIdTag {
  static constexpr std::string_view PREFIX = "vorn_s_";
  static constexpr std::string_view DEBUG_NAME = "StatementId";
};
struct PortalIdTag {
  static constexpr std::string_view PREFIX = "vorn_p_";
  static constexpr std::string_view DEBUG_NAME = "PortalId";
};

using StatementId = NamedId<StatementIdTag>;
using PortalId = NamedId<PortalIdTag>;

}  // namespace vorn::postgres

template <>
struct fmt::formatter<vorn::postgres::DisplayId> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vorn::postgres::DisplayId& id, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}{}", id.prefix, id.number);
  }
};
