#include "vorn/postgres/message/startup.h"

#include "vorn/core/bytes.h"
#include "vorn/postgres/io/buf_mut.h"

namespace vorn::postgres {
namespace {

constexpr std::int32_t kProtocolVersion = 196608;  // 3 << 16 | 0

Result<void> validate(const Startup& s) {
  if (s.username) VORN_TRY(check_no_nul(*s.username, "startup user name"));
  if (s.database) VORN_TRY(check_no_nul(*s.database, "startup database name"));
  for (const auto& [name, value] : s.params) {
    VORN_TRY(check_no_nul(name, "startup parameter name"));
    VORN_TRY(check_no_nul(value, "startup parameter value"));
  }
  return {};
}

}  // namespace

Result<void> Startup::encode_with(std::vector<std::uint8_t>& buf, NoContext) const {
  VORN_TRY(validate(*this));
  reserve_additional(buf, 120);
  return put_length_prefixed(buf, [this](std::vector<std::uint8_t>& b) -> Result<void> {
    VecBuf(b).put_i32(kProtocolVersion);
    if (username) {
      put_str_nul(b, "user");
      put_str_nul(b, *username);
    }
    if (database) {
      put_str_nul(b, "database");
      put_str_nul(b, *database);
    }
    for (const auto& [name, value] : params) {
      put_str_nul(b, name);
      put_str_nul(b, value);
    }
    b.push_back(0);
    return {};
  });
}

}  // namespace vorn::postgres
