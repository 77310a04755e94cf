/*
 * Arms a timer that expires a deadline and emits a terminal cancellation unless it is disarmed
 * first.
 */
#include "vorn/core/net/deadline.h"

namespace vorn::net::detail {

std::shared_ptr<DeadlineTimer> arm(const asio::any_io_executor& ex, Deadline& deadline) {
  auto timer = std::make_shared<DeadlineTimer>(ex, deadline);
  timer->timer.expires_at(deadline.at());
  timer->timer.async_wait([timer](const asio::error_code& ec) {
    if (ec || timer->deadline == nullptr) return;
    timer->deadline->expire();
    timer->signal.emit(asio::cancellation_type::terminal);
  });
  return timer;
}

void disarm(DeadlineTimer& timer) {
  // cancel() cannot recall a handler already queued with success; the null pointer makes that one
  // return early.
  timer.deadline = nullptr;
  timer.timer.cancel();
}

}  // namespace vorn::net::detail
