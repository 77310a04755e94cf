#pragma once
// ParameterDescription ('t'): the parameter types of a prepared statement. Body: uint16 count,
// one uint32 OID per parameter. Up to six OIDs are kept without a separate allocation.

#include "vorn/core/small_vec.h"
#include "vorn/postgres/message/message.h"
#include "vorn/postgres/type_info.h"

namespace vorn::postgres {

struct ParameterDescription {
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::ParameterDescription;
  SmallVec<Oid, 6> types;

  static Result<ParameterDescription> decode_body(Bytes body);
};

}  // namespace vorn::postgres
