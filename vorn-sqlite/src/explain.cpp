#include "vorn/sqlite/explain.h"

namespace vorn::sqlite::connection::explain {

Result<ExplainResult> explain(ConnectionState& /*conn*/, std::string_view /*sql*/) {
  return unexpected(Error::protocol("bytecode analysis is not available in this build"));
}

}  // namespace vorn::sqlite::connection::explain
