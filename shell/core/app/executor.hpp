#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

// Runs work and stops anything it throws there, naming it on standard error:
// on a worker thread an escaping exception would end the whole program.
void run_contained(const std::function<void()>& work) noexcept;

// Where blocking work runs, off the event-loop thread. Calls are admitted on
// the loop and then handed over here; a task answers its call itself (a Reply
// may be settled from any thread) or hands a result back with then_on_loop.
// Whatever a task throws ends that task only: its call, unanswered, fails
// when the task lets go of it, and the program goes on.
class Executor {
 public:
  virtual ~Executor() = default;
  // Short blocking work: a file read or write, an archive, a large JSON text.
  virtual void run(std::function<void()> work) = 0;
  // Work that may block for long, such as streaming an HTTP body; it gets a
  // thread of its own so that it never holds up the short tasks.
  virtual void run_long(std::function<void()> work) = 0;
  // Runs work like run, then done on the loop thread, unless the program is
  // ending by then.
  void run_then(std::function<void()> work, std::function<void()> done) {
    run([this, work = std::move(work), done = std::move(done)]() mutable {
      work();
      post_to_loop(std::move(done));
    });
  }
  // Runs task on the loop thread, unless the program is ending. Any thread;
  // the way back for long tasks, which may outlive the orderly exit.
  virtual void post_to_loop(std::function<void()> task) = 0;
};

// A fixed pool for short tasks and one thread per long task.
class ThreadPoolExecutor final : public Executor {
 public:
  using Poster = std::function<void(std::function<void()>)>;
  // post hands a task to the loop thread.
  ThreadPoolExecutor(Poster post, unsigned pool_size = 4);
  ~ThreadPoolExecutor() override;
  ThreadPoolExecutor(const ThreadPoolExecutor&) = delete;
  ThreadPoolExecutor& operator=(const ThreadPoolExecutor&) = delete;

  void run(std::function<void()> work) override;
  void run_long(std::function<void()> work) override;
  void post_to_loop(std::function<void()> task) override;

  // For the orderly exit, after the loop has ended: the pool finishes what it
  // was given (a write that was accepted still lands) and its threads are
  // joined; long tasks still running are left to end with the process, and
  // nothing more reaches the loop. Work handed over afterwards is dropped.
  void stop();

 private:
  void work_loop();

  // Shared with long tasks, which may outlive this object.
  struct LoopGate {
    std::mutex mutex;
    Poster post;
    bool open = true;
  };
  std::shared_ptr<LoopGate> gate_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> pool_;
};

}  // namespace shell
