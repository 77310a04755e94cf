#pragma once
// A scripted executor for the query objects' tests: a database whose rows hold text-or-NULL
// values of named types, whose arguments are the values' texts, and a connection that answers
// each run with the next scripted reply and records what it was asked.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/this_coro.hpp>

#include "testing/fake_db.h"
#include "vorn/core/query.h"
#include "vorn/core/row.h"

namespace vorn::testing {

struct ScriptDb;

struct ScriptQueryResult {
  std::uint64_t rows_affected = 0;
  friend bool operator==(const ScriptQueryResult&, const ScriptQueryResult&) = default;
};

struct ScriptRow {
  using Database = ScriptDb;
  std::vector<FakeColumn> cols;
  std::vector<FakeValueRef> values;

  const std::vector<FakeColumn>& columns() const { return cols; }
  template <class I>
  Result<FakeValueRef> try_get_raw(const I& index) const;
};

// A value that fails to encode with `reason`.
struct Poison {
  std::string reason;
};

struct ScriptArguments {
  std::vector<std::optional<std::string>> values;
  // How many values reached an encoder, failed ones included, over all argument sets.
  static inline int encoded = 0;

  std::size_t len() const { return values.size(); }
  template <class T>
  Expected<void, BoxDynError> add(T value);
  void format_placeholder(std::string& out) const { out += "$" + std::to_string(values.size()); }
  void reserve(std::size_t, std::size_t) {}
};

struct ScriptStatement {
  std::string text;
  std::string_view sql() const { return text; }
};

struct ScriptDb {
  static constexpr std::string_view DB_NAME = "Script";
  static constexpr std::array<std::string_view, 1> DB_URL_SCHEMES = {"script"};
  using Connection = void;
  using Row = ScriptRow;
  using QueryResult = ScriptQueryResult;
  using Column = FakeColumn;
  using TypeInfo = FakeTypeInfo;
  using Value = FakeValueRef;
  using ValueRef = FakeValueRef;
  using Arguments = ScriptArguments;
  using ArgumentBuffer = std::string;
  using Statement = ScriptStatement;
};

// A row of (type name, text or NULL) cells.
inline ScriptRow script_row(std::vector<std::pair<std::string, std::optional<std::string>>> cells) {
  ScriptRow row;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    FakeTypeInfo ty = cells[i].first == "NULL" ? fake_null_type() : fake_type(cells[i].first);
    row.cols.push_back(FakeColumn{i, "c" + std::to_string(i), ty});
    row.values.push_back(FakeValueRef{cells[i].second, ty});
  }
  return row;
}

// Suspends the producer as if waiting for the socket: the next poll comes from the runtime.
struct Pause {};

using ScriptEvent = std::variant<ScriptQueryResult, ScriptRow, Error, Pause>;

class ScriptExecutor {
 public:
  using Database = ScriptDb;

  struct Run {
    std::string sql;
    std::optional<ScriptArguments> arguments;
    bool persistent;
  };

  // The replies to the next runs, in order; a run without a reply gets an empty one.
  std::deque<std::vector<ScriptEvent>> replies;
  std::vector<Run> runs;
  // Events the producers have handed out or acted on, over all runs.
  int events_sent = 0;
  // Producers that exist (started or not); a dropped stream must bring this back to 0.
  int live_producers = 0;

  TryAsyncStream<ResultStep<ScriptDb>> fetch_many(Query<ScriptDb> query) {
    std::string sql(query.sql());
    auto arguments = query.take_arguments();
    bool persistent = query.persistent();
    std::optional<Error> stored;
    std::optional<ScriptArguments> args;
    if (!arguments)
      stored.emplace(Error::Encode{std::move(arguments).error()});
    else
      args = std::move(*arguments);
    return TryAsyncStream<ResultStep<ScriptDb>>([&, sql = std::move(sql)](Yielder<ResultStep<ScriptDb>> y) mutable {
      return produce(*this, std::move(y), std::move(sql), std::move(args), persistent, std::move(stored));
    });
  }

  Task<Result<std::optional<ScriptRow>>> fetch_optional(Query<ScriptDb> query) {
    return first_row(fetch_many(std::move(query)));
  }

  Task<Result<Describe<ScriptDb>>> describe(std::string_view) { co_return Describe<ScriptDb>{}; }

 private:
  struct Alive {
    int& count;
    explicit Alive(int& c) : count(c) { ++count; }
    ~Alive() { --count; }
  };

  static Task<Result<void>> produce(ScriptExecutor& self, Yielder<ResultStep<ScriptDb>> y, std::string sql,
                                    std::optional<ScriptArguments> args, bool persistent, std::optional<Error> stored) {
    Alive alive(self.live_producers);
    if (stored) co_return unexpected(std::move(*stored));
    self.runs.push_back(Run{std::move(sql), std::move(args), persistent});
    std::vector<ScriptEvent> reply;
    if (!self.replies.empty()) {
      reply = std::move(self.replies.front());
      self.replies.pop_front();
    }
    for (ScriptEvent& event : reply) {
      ++self.events_sent;
      if (auto* r = std::get_if<ScriptQueryResult>(&event)) co_await y.yield(ResultStep<ScriptDb>::left(*r));
      if (auto* row = std::get_if<ScriptRow>(&event)) co_await y.yield(ResultStep<ScriptDb>::right(std::move(*row)));
      if (auto* e = std::get_if<Error>(&event)) co_return unexpected(std::move(*e));
      if (std::holds_alternative<Pause>(event))
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
    co_return Result<void>();
  }

  // The first row of the whole reply; the rest is read and dropped.
  static Task<Result<std::optional<ScriptRow>>> first_row(TryAsyncStream<ResultStep<ScriptDb>> stream) {
    std::optional<ScriptRow> first;
    for (;;) {
      auto item = co_await stream.next();
      if (!item) co_return first;
      if (!*item) co_return unexpected(std::move(*item).error());
      if (!first && !(*item)->is_left()) first = std::get<1>(std::move((*item)->v));
    }
  }
};

}  // namespace vorn::testing

namespace vorn {

template <>
struct ColumnIndex<std::size_t, testing::ScriptRow> {
  static Result<std::size_t> index(std::size_t i, const testing::ScriptRow& row) {
    return column_position(i, row.cols.size());
  }
};

template <>
struct Type<std::int64_t, testing::ScriptDb> {
  static testing::FakeTypeInfo type_info() { return testing::fake_type("INTEGER"); }
};
template <>
struct Type<std::string, testing::ScriptDb> {
  static testing::FakeTypeInfo type_info() { return testing::fake_type("TEXT"); }
};
template <>
struct Type<bool, testing::ScriptDb> {
  static testing::FakeTypeInfo type_info() { return testing::fake_type("BOOL"); }
};

template <>
struct Decode<std::int64_t, testing::ScriptDb> {
  static Expected<std::int64_t, BoxDynError> decode(testing::FakeValueRef v) {
    auto n = parse_int<std::int64_t>(v.text.value_or(""));
    if (!n) return unexpected(BoxDynError(n.error()));
    return *n;
  }
};
template <>
struct Decode<std::string, testing::ScriptDb> {
  static Expected<std::string, BoxDynError> decode(testing::FakeValueRef v) { return v.text.value_or(""); }
};
template <>
struct Decode<bool, testing::ScriptDb> {
  static Expected<bool, BoxDynError> decode(testing::FakeValueRef v) {
    if (v.text == "t") return true;
    if (v.text == "f") return false;
    return unexpected(BoxDynError("not a bool"));
  }
};

}  // namespace vorn

namespace vorn::testing {

template <class I>
Result<FakeValueRef> ScriptRow::try_get_raw(const I& index) const {
  std::size_t i = VORN_TRY((ColumnIndex<I, ScriptRow>::index(index, *this)));
  return values[i];
}

namespace detail {
inline Expected<std::optional<std::string>, BoxDynError> encode_text(const std::string& v) { return v; }
inline Expected<std::optional<std::string>, BoxDynError> encode_text(std::int64_t v) { return std::to_string(v); }
inline Expected<std::optional<std::string>, BoxDynError> encode_text(const Poison& p) {
  return unexpected(BoxDynError(p.reason));
}
template <class T>
Expected<std::optional<std::string>, BoxDynError> encode_text(const std::optional<T>& v) {
  if (!v) return std::optional<std::string>();
  return encode_text(*v);
}
}  // namespace detail

template <class T>
Expected<void, BoxDynError> ScriptArguments::add(T value) {
  ++encoded;
  auto text = detail::encode_text(value);
  if (!text) return unexpected(std::move(text).error());
  values.push_back(std::move(*text));
  return {};
}

}  // namespace vorn::testing
