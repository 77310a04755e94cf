#pragma once
// Task<T>: the lazy coroutine type of every async operation. A Task runs nothing until it is
// awaited (or spawned on the io_context); all tasks of one runtime run on its single thread.
//
// VORN_CO_TRY(decl, expr) is the coroutine form of VORN_TRY: it evaluates `expr` (which may
// contain co_await), co_returns its error, or initialises `decl` with its value:
//   VORN_CO_TRY(auto n, co_await socket.read(buf));
// (g++ 12 cannot co_return from inside a statement expression, hence the declaration form.)
//
// g++ 12 destroys twice a temporary that is brace-initialised (an aggregate such as
// Error::Protocol{...}, or a lambda with captures) inside a full-expression that contains
// co_await. Give such a value a name in a statement of its own, then use it in the co_await.

#include <asio/awaitable.hpp>

#include "vorn/core/result.h"

namespace vorn {

template <class T>
using Task = asio::awaitable<T>;

}  // namespace vorn

#define VORN_CO_TRY(decl, ...) VORN_CO_TRY_IMPL_(VORN_CO_TRY_NAME_(__COUNTER__), decl, __VA_ARGS__)
#define VORN_CO_TRY_NAME_(n) VORN_TRY_CONCAT_(vorn_co_try_result_, n)
#define VORN_CO_TRY_IMPL_(name, decl, ...)                            \
  auto name = (__VA_ARGS__);                                          \
  if (!name) co_return ::vorn::unexpected(std::move(name).error());   \
  decl = std::move(name).value()

// VORN_CO_CHECK(expr): co_returns the error of a Result<void>-like `expr`, else continues.
#define VORN_CO_CHECK(...) VORN_CO_CHECK_IMPL_(VORN_CO_TRY_NAME_(__COUNTER__), __VA_ARGS__)
#define VORN_CO_CHECK_IMPL_(name, ...)                                          \
  do {                                                                          \
    auto name = (__VA_ARGS__);                                                  \
    if (!name) co_return ::vorn::unexpected(std::move(name).error());           \
  } while (0)
