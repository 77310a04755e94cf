/*
 * Runs SQL text holding any number of statements and yields the rows of each, followed by one
 * summary when it completes. iter looks up the statement in the connection's store and wraps it in
 * an ExecuteIter, which marks the connection as borrowed until it is destroyed. next advances by
 * one item, preparing the following statement when the previous one is done, and finish drains
 * what is left.
 */
#include "vorn/sqlite/execute.h"

#include "vorn/core/bug.h"

namespace vorn::sqlite {

class ExecuteIterFactory {
 public:
  static std::unique_ptr<ExecuteIter> make(ConnectionState& conn, VirtualStatement& statement, std::string sql,
                                           std::optional<SqliteArguments> arguments) {
    return std::unique_ptr<ExecuteIter>(new ExecuteIter(conn, statement, std::move(sql), std::move(arguments)));
  }
};

// conn and statement are held by reference and must outlive the iterator. The logger reads sql_
// because the parameter has been moved from, so sql_ has to be declared before logger_.
ExecuteIter::ExecuteIter(ConnectionState& conn, VirtualStatement& statement, std::string sql,
                         std::optional<SqliteArguments> arguments)
    : conn_(conn),
      statement_(statement),
      sql_(std::move(sql)),
      arguments_(std::move(arguments)),
      logger_(sql_, conn.log_settings) {
  conn_.borrowed = true;
}

// Resets a statement abandoned midway so that it stops holding locks, and only then lets another
// iterator in. A destructor cannot report the reset's error.
ExecuteIter::~ExecuteIter() {
  (void)statement_.reset();
  conn_.borrowed = false;
}

Result<std::optional<ExecuteItem>> ExecuteIter::next() {
  std::optional<PreparedStatement> current;
  if (goto_next_) {
    current = VORN_TRY(statement_.prepare_next(conn_.as_ptr()));
    if (!current) return std::optional<ExecuteItem>();
    goto_next_ = false;
    // SQLite refuses to bind to a statement that is still running, and a reset keeps old bindings,
    // so both are cleared before bind.
    if (auto r = current->handle->reset(); !r) return unexpected(Error(std::move(r).error()));
    current->handle->clear_bindings();
    // Carries the position over: after "SELECT ?, ?" it is 2, so the next statement's first ?
    // takes the third argument.
    args_used_ += VORN_TRY(execute::bind(*current->handle, arguments_, args_used_));
  } else {
    current = statement_.current();
    if (!current) return std::optional<ExecuteItem>();
  }
  auto stepped = current->handle->step();
  if (!stepped) return unexpected(Error(std::move(stepped).error()));
  if (*stepped) {
    logger_.increment_rows_returned();
    SqliteRow row = VORN_TRY(SqliteRow::current(*current->handle, current->columns, current->column_names));
    return std::optional<ExecuteItem>(std::move(row));
  }
  // SQLite keeps this per connection, so a SELECT's summary repeats the rowid of an earlier
  // INSERT.
  std::int64_t rowid = conn_.handle.last_insert_rowid();
  std::uint64_t changes = current->handle->changes();
  logger_.increase_rows_affected(changes);
  goto_next_ = true;
  return std::optional<ExecuteItem>(SqliteQueryResult(changes, rowid));
}

Result<void> ExecuteIter::finish() {
  while (true) {
    auto item = VORN_TRY(next());
    if (!item) return {};
  }
}

namespace execute {

Result<std::unique_ptr<ExecuteIter>> iter(ConnectionState& conn, std::string_view query,
                                          std::optional<SqliteArguments> arguments, bool persistent) {
  // The store would replace or evict the statement the live iterator runs.
  if (conn.borrowed) bug("a second ExecuteIter on a connection while the first is alive");
  VirtualStatement* statement = VORN_TRY(conn.statements.get(query, persistent));
  return ExecuteIterFactory::make(conn, *statement, std::string(query), std::move(arguments));
}

Result<std::size_t> bind(StatementHandle& statement, const std::optional<SqliteArguments>& arguments,
                         std::size_t offset) {
  // With no arguments the parameters stay cleared, and SQLite reads them as NULL.
  if (!arguments) return std::size_t{0};
  return arguments->bind(statement, offset);
}

}  // namespace execute

}  // namespace vorn::sqlite
