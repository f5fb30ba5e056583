#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "shell/core/app/executor.hpp"

namespace shell {

// Runs tasks on the background executor one at a time, in the order they were
// handed over, for calls whose order counts: a page that sets a key and then
// saves must find the save writing the new value, which a pool of several
// threads would not promise.
class CallQueue {
 public:
  void run(Executor& executor, std::function<void()> task);

 private:
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
  bool draining_ = false;
};

}  // namespace shell
