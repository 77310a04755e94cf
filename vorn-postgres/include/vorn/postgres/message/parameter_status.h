#pragma once
// ParameterStatus ('S'): a run-time parameter's name and value, two string fields.

#include <string>

#include "vorn/postgres/message/message.h"

namespace vorn::postgres {

struct ParameterStatus {
  static constexpr BackendMessageFormat FORMAT = BackendMessageFormat::ParameterStatus;
  std::string name;
  std::string value;

  static Result<ParameterStatus> decode_body(Bytes body) {
    std::string name = VORN_TRY(get_str_nul(body));
    std::string value = VORN_TRY(get_str_nul(body));
    return ParameterStatus{std::move(name), std::move(value)};
  }
};

}  // namespace vorn::postgres
