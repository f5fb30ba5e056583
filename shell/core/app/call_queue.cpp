#include "shell/core/app/call_queue.hpp"

namespace shell {

void CallQueue::run(Executor& executor, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(task));
    if (draining_) return;
    draining_ = true;
  }
  // One task drains the queue to its end rather than handing each next task
  // back to the pool, so the executor's orderly stop still runs all of them.
  executor.run([this] { drain(); });
}

void CallQueue::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        draining_ = false;
        return;
      }
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // A task that throws must not leave the queue marked as draining.
    run_contained(task);
  }
}

}  // namespace shell
