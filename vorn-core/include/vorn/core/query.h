#pragma once
// Query objects: Query carries one SQL statement and its bound arguments to an Executor (a
// connection); QueryAs maps each row into a record through FromRow; QueryScalar reads the single
// column of each row. A query object borrows its SQL text and owns its arguments; each fetch
// consumes it. Execute is what an executor reads of a query; Executor is what runs statements.
//
//   auto [name, kind] = VORN_CO_TRY(auto row, co_await query_as<Postgres, std::tuple<std::string, std::int8_t>>(kSql)
//                                                  .bind(oid).fetch_one(conn));

#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "vorn/core/database.h"
#include "vorn/core/describe.h"
#include "vorn/core/error.h"
#include "vorn/core/result.h"
#include "vorn/core/row.h"
#include "vorn/core/std_error.h"
#include "vorn/core/stream.h"
#include "vorn/core/task.h"
#include "vorn/core/value.h"

namespace vorn {

// One item of a query's results: the summary of a finished statement (left) or a row or a
// mapped record (right).
template <class QR, class R>
using Step = Either<QR, R>;
template <class DB>
using ResultStep = Step<typename DB::QueryResult, typename DB::Row>;

// What an executor reads of a query object, in this order: the SQL text, the prepared
// statement (none for the text form), the arguments once (absent, the buffer, or the stored
// error of a failed bind, which the executor reports as Error::Encode) and the persistent flag.
template <class Q, class DB>
concept Execute = requires(Q& q, const Q& cq) {
  { cq.sql() } -> std::convertible_to<std::string_view>;
  { cq.statement() } -> std::same_as<const typename DB::Statement*>;
  { q.take_arguments() } -> std::same_as<Expected<std::optional<typename DB::Arguments>, BoxDynError>>;
  { cq.persistent() } -> std::same_as<bool>;
};

// Bind arguments that count the values added and add one value, reporting its encode failure.
template <class A, class T>
concept ArgumentsFor = requires(A& a, const A& ca, T value) {
  { ca.len() } -> std::convertible_to<std::size_t>;
  { a.add(std::move(value)) } -> std::same_as<Expected<void, BoxDynError>>;
};

template <Database DB, class A = typename DB::Arguments>
class Query {
 public:
  using Database = DB;
  using StatementRef = std::variant<std::string_view, const typename DB::Statement*>;

  // The text form over `sql` (borrowed: it must outlive the query and its fetch), a fresh
  // argument buffer, persistent.
  explicit Query(std::string_view sql) : statement_(sql), arguments_(std::in_place, std::in_place_index<0>) {}
  // The statement form over a prepared statement (borrowed like the text), fresh arguments.
  explicit Query(const typename DB::Statement& statement)
    requires(!std::is_void_v<typename DB::Statement>)
      : statement_(&statement), arguments_(std::in_place, std::in_place_index<0>) {}
  // The text form with arguments made elsewhere (the query builder).
  Query(std::string_view sql, A arguments)
      : statement_(sql), arguments_(std::in_place, std::in_place_index<0>, std::move(arguments)) {}

  Query(Query&&) noexcept = default;
  Query& operator=(Query&&) noexcept = default;

  // Adds one argument, numbered after those added so far. The first failure is stored as
  // "Encoding argument ${n} failed: {reason}" and freezes the arguments: later values are
  // dropped unencoded; the executor reports the stored error when the query runs.
  template <class T>
    requires ArgumentsFor<A, std::remove_cvref_t<T>>
  Query& bind(T&& value) & {
    if (!arguments_ || arguments_->index() != 0) return *this;
    A& args = std::get<0>(*arguments_);
    std::size_t n = args.len() + 1;
    Expected<void, BoxDynError> added = args.add(std::remove_cvref_t<T>(std::forward<T>(value)));
    if (!added) {
      BoxDynError stored(fmt::format("Encoding argument ${} failed: {}", n, added.error().display()));
      arguments_->template emplace<1>(std::move(stored));
    }
    return *this;
  }
  template <class T>
    requires ArgumentsFor<A, std::remove_cvref_t<T>>
  Query&& bind(T&& value) && {
    return std::move(bind(std::forward<T>(value)));
  }

  // Execute.
  std::string_view sql() const {
    if (auto* text = std::get_if<0>(&statement_)) return *text;
    return std::get<1>(statement_)->sql();
  }
  const typename DB::Statement* statement() const {
    if (auto* prepared = std::get_if<1>(&statement_)) return *prepared;
    return nullptr;
  }
  // Moves the arguments out, leaving them absent.
  Expected<std::optional<typename DB::Arguments>, BoxDynError> take_arguments() {
    std::optional<std::variant<A, BoxDynError>> taken = std::exchange(arguments_, std::nullopt);
    if (!taken) return std::optional<typename DB::Arguments>();
    if (taken->index() == 1) return unexpected(std::get<1>(std::move(*taken)));
    return std::optional<typename DB::Arguments>(into_arguments<DB>(std::get<0>(std::move(*taken))));
  }
  bool persistent() const { return persistent_; }

 private:
  StatementRef statement_;
  std::optional<std::variant<A, BoxDynError>> arguments_;
  bool persistent_ = true;
};

// An open connection that runs query objects and describes statements; E::Database names its
// database, and a mutable reference to E is what the fetch operations take. fetch_many yields each
// statement summary and row in the order the database produced them and ends after its first
// error; fetch_optional reads the whole reply and yields its first row. A stored bind error is
// Error::Encode, reported before anything is sent. The results borrow the executor until they
// complete or are dropped; nothing is sent before they are awaited.
template <class E>
concept Executor = Database<typename E::Database> &&
                   requires(E& e, Query<typename E::Database> q, std::string_view sql) {
                     { e.fetch_many(std::move(q)) } -> std::same_as<TryAsyncStream<ResultStep<typename E::Database>>>;
                     {
                       e.fetch_optional(std::move(q))
                     } -> std::same_as<Task<Result<std::optional<typename E::Database::Row>>>>;
                     { e.describe(sql) } -> std::same_as<Task<Result<Describe<typename E::Database>>>>;
                   };

template <class E, class DB>
concept ExecutorOf = Executor<E> && std::same_as<typename E::Database, DB>;

template <class O, class DB>
concept RecordOf = requires(const typename DB::Row& row) {
  { FromRow<O, typename DB::Row>::from_row(row) } -> std::same_as<Result<O>>;
};

// The stream of QueryAs::fetch_many: summaries pass, rows become records; a row that does not
// map becomes an error item in its place and the stream goes on.
template <Database DB, class O>
class FetchManyStream {
 public:
  using Item = Step<typename DB::QueryResult, O>;
  using Next = std::optional<Result<Item>>;

  explicit FetchManyStream(TryAsyncStream<ResultStep<DB>> inner) : inner_(std::move(inner)) {}

  // The stream must outlive the returned task.
  Task<Next> next() {
    std::optional<Result<ResultStep<DB>>> step = co_await inner_.next();
    co_return map(std::move(step));
  }

 private:
  static Next map(std::optional<Result<ResultStep<DB>>> step) {
    if (!step) return std::nullopt;
    if (!*step) return Next(std::in_place, unexpected(std::move(*step).error()));
    ResultStep<DB>& s = **step;
    if (s.is_left()) return Next(std::in_place, Item::left(std::get<0>(std::move(s.v))));
    Result<O> record = from_row<O>(std::get<1>(s.v));
    if (!record) return Next(std::in_place, unexpected(std::move(record).error()));
    return Next(std::in_place, Item::right(std::move(record).value()));
  }

  TryAsyncStream<ResultStep<DB>> inner_;
};

// The stream of QueryAs::fetch: records and errors of FetchManyStream, summaries dropped.
template <Database DB, class O>
class FetchStream {
 public:
  using Next = std::optional<Result<O>>;

  explicit FetchStream(FetchManyStream<DB, O> inner) : inner_(std::move(inner)) {}

  // The stream must outlive the returned task.
  Task<Next> next() {
    for (;;) {
      auto item = co_await inner_.next();
      if (!item) co_return std::nullopt;
      if (!*item) co_return Next(std::in_place, unexpected(std::move(*item).error()));
      if ((*item)->is_left()) continue;
      co_return Next(std::in_place, std::get<1>(std::move((*item)->v)));
    }
  }

 private:
  FetchManyStream<DB, O> inner_;
};

namespace detail {

template <Database DB, class O, class S>
Task<Result<std::vector<O>>> collect(S stream) {
  std::vector<O> out;
  for (;;) {
    auto item = co_await stream.next();
    if (!item) co_return out;
    if (!*item) co_return unexpected(std::move(*item).error());  // the rest is never read
    out.push_back(std::move(*item).value());
  }
}

template <Database DB, class O, class A, class E>
Task<Result<std::optional<O>>> fetch_optional(Query<DB, A> query, E& executor) {
  VORN_CO_TRY(std::optional<typename DB::Row> row, co_await executor.fetch_optional(std::move(query)));
  if (!row) co_return std::optional<O>();
  VORN_CO_TRY(O record, from_row<O>(*row));
  co_return std::optional<O>(std::move(record));
}

template <Database DB, class O, class A, class E>
Task<Result<O>> fetch_one(Query<DB, A> query, E& executor) {
  VORN_CO_TRY(std::optional<O> record, co_await fetch_optional<DB, O>(std::move(query), executor));
  if (!record) co_return unexpected(Error(Error::RowNotFound{}));
  co_return std::move(*record);
}

template <class X>
Task<Result<X>> first_element(Task<Result<std::tuple<X>>> task) {
  VORN_CO_TRY(std::tuple<X> record, co_await std::move(task));
  co_return std::get<0>(std::move(record));
}

template <Database DB, class X, class S>
Task<Result<std::vector<X>>> collect_first_elements(S stream) {
  std::vector<X> out;
  for (;;) {
    auto item = co_await stream.next();
    if (!item) co_return out;
    if (!*item) co_return unexpected(std::move(*item).error());
    out.push_back(std::get<0>(std::move(*item).value()));
  }
}

}  // namespace detail

template <Database DB, class O, class A = typename DB::Arguments>
class QueryAs {
 public:
  using Database = DB;

  explicit QueryAs(Query<DB, A> inner) : inner_(std::move(inner)) {}

  template <class T>
  QueryAs& bind(T&& value) & {
    inner_.bind(std::forward<T>(value));
    return *this;
  }
  template <class T>
  QueryAs&& bind(T&& value) && {
    return std::move(bind(std::forward<T>(value)));
  }

  // Every fetch consumes the query object; the executor must outlive the result.
  template <ExecutorOf<DB> E>
    requires RecordOf<O, DB>
  FetchManyStream<DB, O> fetch_many(E& executor) && {
    return FetchManyStream<DB, O>(executor.fetch_many(std::move(inner_)));
  }
  template <ExecutorOf<DB> E>
    requires RecordOf<O, DB>
  FetchStream<DB, O> fetch(E& executor) && {
    return FetchStream<DB, O>(std::move(*this).fetch_many(executor));
  }
  // All records in order; the first error ends the collection, the rest is not read.
  template <ExecutorOf<DB> E>
    requires RecordOf<O, DB>
  Task<Result<std::vector<O>>> fetch_all(E& executor) && {
    return detail::collect<DB, O>(std::move(*this).fetch(executor));
  }
  // The first row of the whole reply mapped, or none; the executor reads the rest.
  template <ExecutorOf<DB> E>
    requires RecordOf<O, DB>
  Task<Result<std::optional<O>>> fetch_optional(E& executor) && {
    return detail::fetch_optional<DB, O>(std::move(inner_), executor);
  }
  // As fetch_optional; no row is Error::RowNotFound.
  template <ExecutorOf<DB> E>
    requires RecordOf<O, DB>
  Task<Result<O>> fetch_one(E& executor) && {
    return detail::fetch_one<DB, O>(std::move(inner_), executor);
  }

  Query<DB, A>& inner() { return inner_; }

 private:
  Query<DB, A> inner_;
};

template <Database DB, class X, class A = typename DB::Arguments>
class QueryScalar {
 public:
  using Database = DB;

  explicit QueryScalar(QueryAs<DB, std::tuple<X>, A> inner) : inner_(std::move(inner)) {}

  template <class T>
  QueryScalar& bind(T&& value) & {
    inner_.bind(std::forward<T>(value));
    return *this;
  }
  template <class T>
  QueryScalar&& bind(T&& value) && {
    return std::move(bind(std::forward<T>(value)));
  }

  // The single column of every row, in order; the first error ends the collection.
  template <ExecutorOf<DB> E>
    requires RecordOf<std::tuple<X>, DB>
  Task<Result<std::vector<X>>> fetch_all(E& executor) && {
    return detail::collect_first_elements<DB, X>(std::move(inner_).fetch(executor));
  }
  // The single column of the first row; no row is Error::RowNotFound.
  template <ExecutorOf<DB> E>
    requires RecordOf<std::tuple<X>, DB>
  Task<Result<X>> fetch_one(E& executor) && {
    return detail::first_element(std::move(inner_).fetch_one(executor));
  }

 private:
  QueryAs<DB, std::tuple<X>, A> inner_;
};

// `sql` is borrowed: it must outlive the query object and the task or stream of its fetch.
template <Database DB>
Query<DB> query(std::string_view sql) {
  return Query<DB>(sql);
}
template <Database DB, class O>
QueryAs<DB, O> query_as(std::string_view sql) {
  return QueryAs<DB, O>(Query<DB>(sql));
}
template <Database DB, class X>
QueryScalar<DB, X> query_scalar(std::string_view sql) {
  return QueryScalar<DB, X>(QueryAs<DB, std::tuple<X>>(Query<DB>(sql)));
}

}  // namespace vorn
