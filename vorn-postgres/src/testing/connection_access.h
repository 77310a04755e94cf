#pragma once
// The session state behind a PgConnection, for tests that check what a session keeps or that
// drive its message stream by hand.

#include "connection/inner.h"
#include "vorn/postgres/connection.h"

namespace vorn::postgres::testing {

struct ConnectionAccess {
  static PgConnectionInner& inner(PgConnection& conn) { return *conn.inner_; }
};

inline PgConnectionInner& inner(PgConnection& conn) { return ConnectionAccess::inner(conn); }

}  // namespace vorn::postgres::testing
