#include "vorn/core/parked_task.h"

namespace vorn {
namespace {

// How many ParkedTask releases run on this thread (they nest when a released task's frames
// hold parked tasks of their own).
thread_local int releases_running = 0;

}  // namespace

namespace detail {
bool releasing_parked_task() noexcept { return releases_running > 0; }
}  // namespace detail

void ParkedTask::release() noexcept {
  if (handler_ == nullptr) return;
  ++releases_running;
  ops_->release(*this);
  --releases_running;
}

}  // namespace vorn
