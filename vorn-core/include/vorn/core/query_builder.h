#pragma once
// QueryBuilder<DB>: SQL text assembled at run time from literal pieces and bound values, each
// value's placeholder written into the text as the value enters the arguments, so the two stay
// in step; build() turns it into a Query that borrows the builder's text. Separated writes a
// separator between successive pieces of a list. Misuse (use after build, a value that fails to
// format or encode) throws InternalBug with a fixed text. One thread; not copyable while built.

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "vorn/core/bug.h"
#include "vorn/core/database.h"
#include "vorn/core/query.h"

namespace vorn {

template <Database DB, class Sep>
class Separated;

template <Database DB>
class QueryBuilder {
 public:
  using Arguments = typename DB::Arguments;

  explicit QueryBuilder(std::string_view init) : query_(init), start_len_(query_.size()), arguments_(std::in_place) {}

  QueryBuilder(QueryBuilder&&) noexcept = default;
  QueryBuilder& operator=(QueryBuilder&&) noexcept = default;

  // Appends the display text of `sql`.
  template <class V>
  QueryBuilder& push(const V& sql) {
    sanity_check();
    try {
      fmt::format_to(std::back_inserter(query_), "{}", sql);
    } catch (const fmt::format_error&) {
      panic("error formatting `sql`");
    }
    return *this;
  }

  // Adds `value` to the arguments and appends its placeholder. REQUIRES: the value encodes
  // (else "Failed to add argument").
  template <class T>
  QueryBuilder& push_bind(T&& value) {
    sanity_check();
    if (!arguments_) bug("Arguments taken already");
    Expected<void, BoxDynError> added = arguments_->add(std::remove_cvref_t<T>(std::forward<T>(value)));
    if (!added) panic("Failed to add argument");
    arguments_->format_placeholder(query_);
    return *this;
  }

  // A writer of `separator`-separated pieces over this builder; appends nothing.
  template <class Sep>
  Separated<DB, Sep> separated(Sep separator) {
    sanity_check();
    return Separated<DB, Sep>(*this, std::move(separator));
  }

  // A persistent query over the builder's text with the builder's arguments, which move out.
  // The builder must outlive the query and stay unchanged while it lives.
  Query<DB> build() {
    sanity_check();
    Arguments args = std::move(*arguments_);
    arguments_.reset();
    return Query<DB>(query_, std::move(args));
  }
  template <class O>
  QueryAs<DB, O> build_query_as() {
    return QueryAs<DB, O>(build());
  }
  template <class X>
  QueryScalar<DB, X> build_query_scalar() {
    return QueryScalar<DB, X>(build_query_as<std::tuple<X>>());
  }

  // The text built so far; also after build().
  std::string_view sql() const { return query_; }

  // Back to the initial text with fresh arguments, also after build(). No query built before
  // may be run afterwards.
  void reset() {
    query_.resize(start_len_);
    arguments_.emplace();
  }

 private:
  void sanity_check() const {
    if (!arguments_) panic("QueryBuilder must be reset before reuse after `.build()`");
  }

  std::string query_;
  std::size_t start_len_;
  std::optional<Arguments> arguments_;
};

// Pieces written through it are separated by the separator: none before the first push, one
// before every later push; the unseparated forms never write one.
template <Database DB, class Sep>
class Separated {
 public:
  Separated(QueryBuilder<DB>& builder, Sep separator) : builder_(builder), separator_(std::move(separator)) {}

  template <class V>
  Separated& push(const V& sql) {
    if (push_separator_) {
      std::string piece;
      try {
        piece = fmt::format("{}{}", separator_, sql);
      } catch (const fmt::format_error&) {
        panic("error formatting `sql`");
      }
      builder_.push(piece);
    } else {
      builder_.push(sql);
      push_separator_ = true;
    }
    return *this;
  }
  template <class V>
  Separated& push_unseparated(const V& sql) {
    builder_.push(sql);
    return *this;
  }
  template <class T>
  Separated& push_bind_unseparated(T&& value) {
    builder_.push_bind(std::forward<T>(value));
    return *this;
  }

 private:
  QueryBuilder<DB>& builder_;
  Sep separator_;
  bool push_separator_ = false;
};

}  // namespace vorn
