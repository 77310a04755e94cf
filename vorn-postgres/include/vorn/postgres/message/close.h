#pragma once
// Close ('C'): closes a prepared statement or portal; the body is that of Describe.

#include "vorn/postgres/message/describe.h"

namespace vorn::postgres {

using Close = StatementOrPortalMessage<FrontendMessageFormat::Close>;

}  // namespace vorn::postgres
