#pragma once
// PgNullability: the nullability of one prepared, numbered statement's result columns, from the
// catalog (pg_attribute.attnotnull of each column's table column) and then the statement's
// generic plan (EXPLAIN of an EXECUTE with all-NULL arguments). It lives for one describe, over
// the session, which runs its queries and stays borrowed. Used by one task at a time.
// PgTableColumns keeps the catalog's answers per table for the session.
//
// The pipelined describe of a text, as PgConnection::describe runs it: the messages of each
// write, and the replies it owes (`RFQ`: ReadyForQuery). S is the statement, P the plan query:
// `Query "SET LOCAL plan_cache_mode = force_generic_plan; EXPLAIN (VERBOSE, COSTS OFF, FORMAT
// JSON) EXECUTE S(NULL, ...)"`; inside a transaction block P is two Query messages (SAVEPOINT,
// SET LOCAL and EXPLAIN; then ROLLBACK TO and RELEASE the savepoint) and owes two RFQ. C is the
// catalog query of the tables that S's columns come from and the session has not met yet (every
// attribute of each); a session that knows all of them sends no C.
//
//   S not cached, outside a transaction block (P for the parameter count read off the text):
//     write 1: Parse S, Describe S, Sync, P      owes ParseComplete, ParameterDescription,
//                                                RowDescription or NoData, RFQ; then P's
//                                                RowDescription, DataRow, CommandComplete..., RFQ
//     P's replies are read after S's (first, when a type of S needs a catalog lookup or the
//     statement cache closes an evicted statement: Close, Sync, read at once); they are dropped
//     unread when S has no columns, or another number of parameters than guessed: then P goes
//     out again as below.
//   S cached, or inside a transaction block (or a server without plans, or a text that plainly
//   returns no rows):
//     S cached:     nothing is written for S
//     S not cached: write 1: Parse S, Describe S, Sync, read at once (then the Close of an
//                   evicted statement, Sync, read at once)
//     write 2: P, read at once. A server without plans gets no P.
//   Then, when a table is new to the session, C runs as any query does once P is read:
//     C cached:     Bind C, Execute, Close portal, Sync
//     C not cached: Parse C, Describe C, Sync, read at once; then Bind C, Execute, Close portal, Sync
//   S without columns, or with more than 21845: no C and no P (one written already is dropped);
//   the flags are empty.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "vorn/core/task.h"
#include "vorn/postgres/connection.h"
#include "vorn/postgres/message/id.h"
#include "vorn/postgres/statement.h"

namespace vorn::postgres {

struct PgConnectionInner;

// Whether each attribute of the tables a session's describes met is declared NOT NULL, as the
// catalog said when the session first met the table. Kept for the session's life, like its types.
class PgTableColumns {
 public:
  using Flags = std::vector<std::optional<bool>>;

  // The tables of `columns` not met yet, or met without one of the columns asked for, each once.
  std::vector<Oid> missing(std::span<const PgColumn> columns) const;
  // Records that `table` was asked for (it may have no attributes).
  void add_table(Oid table) { not_null_.try_emplace(table); }
  void add_attribute(Oid table, std::int16_t number, bool not_null) { not_null_[table][number] = not_null; }
  // One flag per column: true where its table column may be NULL, false where it is NOT NULL,
  // none for a column of no table column (or of one the catalog did not list).
  Flags nullable(std::span<const PgColumn> columns) const;
  bool contains(Oid table) const { return not_null_.contains(table); }

 private:
  std::unordered_map<Oid, std::unordered_map<std::int16_t, bool>> not_null_;
};

class PgNullability {
 public:
  using Flags = std::vector<std::optional<bool>>;

  PgNullability(PgConnectionInner& session, StatementId statement) : session_(session), statement_(statement) {}
  PgNullability(const PgNullability&) = delete;
  PgNullability& operator=(const PgNullability&) = delete;

  // Writes the plan query for `parameter_count` parameters (not flushed); its replies are owed.
  Result<void> write_plan(std::size_t parameter_count);
  // Whether the plan query's replies are owed and unread.
  bool plan_owed() const { return plan_owed_ > 0; }
  // Reads the owed plan replies into the plan's answer; an error only when the stream broke.
  Task<Result<void>> read_plan();
  // Drops the owed plan replies, errors included; the plan goes out again when flags are inferred.
  Task<Result<void>> drop_plan();

  // One flag per result column (empty when unknown for all). A plan query that fails leaves the
  // catalog's answer (the failure is logged at Debug).
  Task<Result<Flags>> infer(const PgStatementMetadata& metadata);
  // The plan's flags alone, once the session owes nothing.
  Task<Result<Flags>> from_plan(std::size_t parameter_count);

 private:
  // The plan query, written; answers the number of ReadyForQuery messages its replies end with.
  Result<std::size_t> write_explain(std::size_t parameter_count);
  Task<Result<Flags>> read_explain_replies(std::size_t queries);
  // Asks the catalog for every attribute of the tables of `columns` the session has not met.
  Task<Result<void>> fetch_tables(std::span<const PgColumn> columns);

  PgConnectionInner& session_;
  StatementId statement_;
  // The plan query's ReadyForQuery messages still owed (none: not written, or read), and its
  // answer once read.
  std::size_t plan_owed_ = 0;
  std::optional<Result<Flags>> plan_;
};

}  // namespace vorn::postgres
