/*
 * Runs short tasks on a fixed set of worker threads fed from one locked queue, and runs each long
 * task on a detached thread of its own. Every task goes through run_contained, so a throw ends
 * only that task. Tasks reach the loop thread through a shared gate. After stop() joins the
 * workers it closes the gate, so long tasks still running post nothing more.
 */
#include "shell/core/app/executor.hpp"

#include <exception>
#include <string>

#include "shell/core/app/startup.hpp"

namespace shell {

void run_contained(const std::function<void()>& work) noexcept {
  try {
    work();
  } catch (const std::exception& error) {
    print_error_line(std::string("A background task failed: ") + error.what());
  } catch (...) {
    print_error_line("A background task failed");
  }
}

ThreadPoolExecutor::ThreadPoolExecutor(Poster post, unsigned pool_size)
    : gate_(std::make_shared<LoopGate>()) {
  gate_->post = std::move(post);
  // Each worker captures this, so stop() must join the workers before any member is destroyed; the
  // destructor calls it for that reason.
  for (unsigned i = 0; i < pool_size; ++i) pool_.emplace_back([this] { work_loop(); });
}

ThreadPoolExecutor::~ThreadPoolExecutor() { stop(); }

void ThreadPoolExecutor::run(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void ThreadPoolExecutor::run_long(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
  std::thread([work = std::move(work)] { run_contained(work); }).detach();
}

void ThreadPoolExecutor::post_to_loop(std::function<void()> task) {
  std::lock_guard lock(gate_->mutex);
  if (gate_->open) gate_->post(std::move(task));
}

void ThreadPoolExecutor::work_loop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The wait ends with an empty queue only when stopping, so queued work is drained before a
      // worker returns.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    run_contained(work);
  }
}

void ThreadPoolExecutor::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : pool_) thread.join();
  pool_.clear();
  std::lock_guard lock(gate_->mutex);
  gate_->open = false;
}

}  // namespace shell
