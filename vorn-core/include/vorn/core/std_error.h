#pragma once
// StdError, the polymorphic error interface (display text, debug form, optional source), and
// BoxDynError, a shared handle to one; immutable once built, so it may be shared between threads.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "vorn/core/text.h"

namespace vorn {

class StdError {
 public:
  virtual ~StdError() = default;
  // The Display text.
  virtual std::string display() const = 0;
  // The Debug form; by default the display text.
  virtual std::string debug() const { return display(); }
  // The underlying cause, owned by this error; null when there is none.
  virtual const StdError* source() const { return nullptr; }
};

// An error made from a text: displays the text, debugs it quoted, has no source.
class TextError final : public StdError {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string display() const override { return text_; }
  std::string debug() const override;

 private:
  std::string text_;
};

// A type-erased error value; never null. Payload types are recognised again with downcast().
class BoxDynError {
 public:
  BoxDynError(std::string text) : p_(std::make_shared<TextError>(std::move(text))) {}
  BoxDynError(std::string_view text) : BoxDynError(std::string(text)) {}
  BoxDynError(const char* text) : BoxDynError(std::string(text)) {}
  template <class E>
    requires std::is_base_of_v<StdError, std::remove_cvref_t<E>>
  BoxDynError(E&& error)
      : p_(std::make_shared<std::remove_cvref_t<E>>(std::forward<E>(error))) {}
  // REQUIRES: `error` is not null.
  explicit BoxDynError(std::shared_ptr<const StdError> error);

  std::string display() const { return p_->display(); }
  std::string debug() const { return p_->debug(); }
  const StdError* source() const { return p_->source(); }
  const StdError& get() const { return *p_; }
  const std::shared_ptr<const StdError>& shared() const { return p_; }

  template <class T>
  const T* downcast() const {
    return dynamic_cast<const T*>(p_.get());
  }

 private:
  std::shared_ptr<const StdError> p_;
};

}  // namespace vorn

// `{}` of an error is its display text (padded by the format spec).
template <class E>
  requires std::is_base_of_v<vorn::StdError, E>
struct fmt::formatter<E> : vorn::PaddedTextFormatter {
  template <class Ctx>
  auto format(const E& error, Ctx& ctx) const {
    return format_text(error.display(), ctx);
  }
};

template <>
struct fmt::formatter<vorn::BoxDynError> : vorn::PaddedTextFormatter {
  template <class Ctx>
  auto format(const vorn::BoxDynError& error, Ctx& ctx) const {
    return format_text(error.display(), ctx);
  }
};
