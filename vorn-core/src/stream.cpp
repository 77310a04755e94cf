/*
 * Starts a stream's producer as its own task and passes its end to the consumer through the shared
 * `StreamControl`.
 */
#include "vorn/core/stream.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

namespace vorn::detail {
namespace {

// The completion of a producer's task.
class ProducerDone {
 public:
  explicit ProducerDone(std::shared_ptr<StreamControl> control) : control_(std::move(control)) {}
  ProducerDone(ProducerDone&&) noexcept = default;
  ProducerDone& operator=(ProducerDone&&) = delete;
  // Covers a completion that is destroyed uncalled: the waiting consumer is released. After a move
  // or a call `control_` is null and nothing happens.
  ~ProducerDone() {
    if (control_) control_->consumer.release();
  }

  void operator()(std::exception_ptr failure, Result<void> result) {
    // Emptying the member first keeps the destructor from releasing a consumer that is about to be
    // resumed.
    std::shared_ptr<StreamControl> control = std::move(control_);
    control->state = StreamControl::Producer::Done;
    control->failure = std::move(failure);
    control->outcome.emplace(std::move(result));
    // Comes last, so that the consumer finds the state, failure and outcome in place.
    if (control->consumer.waiting()) control->consumer.resume_later();
  }

 private:
  std::shared_ptr<StreamControl> control_;
};

}  // namespace

void spawn_producer(const asio::any_io_executor& executor, Task<Result<void>> producer,
                    std::shared_ptr<StreamControl> control) {
  // Read before `control` is moved into the completion below.
  asio::cancellation_slot cancel = control->cancel.slot();
  asio::co_spawn(executor, std::move(producer), asio::bind_cancellation_slot(cancel, ProducerDone(std::move(control))));
}

}  // namespace vorn::detail
