#pragma once
// Opening a connection of any driver: a driver's ConnectOptions parse from a URL text and
// connect; connect<C>(url) parses at once and connects when awaited, connect_with<C>(options)
// connects with options the caller keeps alive.

#include <concepts>
#include <string_view>
#include <utility>

#include "vorn/core/error.h"
#include "vorn/core/task.h"

namespace vorn {

// O::from_str(url) -> Result<O>; o.connect() -> Task<Result<O::Connection>>, borrowing o until
// it completes.
template <class O>
concept ConnectOptions = requires(const O& o, std::string_view url) {
  typename O::Connection;
  { O::from_str(url) } -> std::same_as<Result<O>>;
  { o.connect() } -> std::same_as<Task<Result<typename O::Connection>>>;
};

// An open connection whose options type is C::Options.
template <class C>
concept Connection = ConnectOptions<typename C::Options> && std::same_as<typename C::Options::Connection, C>;

namespace detail {
template <Connection C>
Task<Result<C>> connect_parsed(Result<typename C::Options> options) {
  if (!options) co_return unexpected(std::move(options).error());
  co_return co_await options->connect();
}
}  // namespace detail

// Exactly the options' own connect. `options` must outlive the task.
template <Connection C>
Task<Result<C>> connect_with(const typename C::Options& options) {
  return options.connect();
}

// Parses `url` now (it need not outlive the call); the task fails with the parse error, or
// connects with the parsed options, which it keeps until the connect has finished.
template <Connection C>
Task<Result<C>> connect(std::string_view url) {
  return detail::connect_parsed<C>(C::Options::from_str(url));
}

}  // namespace vorn
