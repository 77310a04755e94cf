#pragma once
// The SCRAM-SHA-256 exchange over a session's message stream, from the client-first message to
// the check of the server's signature.

#include "connection/stream.h"
#include "vorn/postgres/message/authentication.h"

namespace vorn::postgres {

Task<Result<void>> authenticate(PgStream& stream, const PgConnectOptions& options, const AuthenticationSasl& request);

}  // namespace vorn::postgres
