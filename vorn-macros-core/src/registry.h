#pragma once
// The process-wide state of the macro library: every map that outlives one macro call, each in a
// Poisonable taken in the lock order of poison.h. Made on first use and never destroyed: the
// compiler may unload the library with sessions still open. Tests start afresh through
// testing/registry_reset.h.
//
// Outside it, by design: the async runtime (vorn-core runtime.cpp; the core's own code and every
// library's tests run on it without the macro library) and the tracing and log sinks (vorn-core
// trace.cpp, log.cpp), each with its thread rule beside it.

#include "database/pg_describe.h"
#include "poison.h"
#include "query/data.h"
#include "query/settings.h"

namespace vorn::macros {

struct Registry {
  // The settings per package. After a poisoning, emptied on every later use.
  Poisonable<query::PackageSettings> settings{LockLevel::settings};
  // The records read from cached query files. After a poisoning, emptied on every later use.
  Poisonable<query::OfflineRecords> offline_records{LockLevel::offline_records};
  // The PostgreSQL sessions of the online describe. After a poisoning, every describe fails.
  Poisonable<database::PgSessions> pg_sessions{LockLevel::pg_sessions};
};

Registry& registry();

}  // namespace vorn::macros
