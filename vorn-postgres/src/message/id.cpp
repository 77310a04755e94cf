#include "vorn/postgres/message/id.h"

namespace vorn::postgres {

std::string IdInner::debug() const {
  if (n_ == 0) return "IdInner(None)";
  return fmt::format("IdInner(Some({}))", n_);
}

std::string DisplayId::to_string() const { return fmt::format("{}{}", prefix, number); }

}  // namespace vorn::postgres
