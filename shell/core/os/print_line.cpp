#include "shell/core/os/print_line.hpp"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace shell {
namespace {

// A reader that went away turns the write into SIGPIPE, whose default action
// ends the process. Holding the signal back on this thread for the write and
// taking away the one the write raised keeps the process's own signal setup
// untouched.
class SigpipeHeldBack {
 public:
  SigpipeHeldBack() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeHeldBack() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{0, 0};
        const int saved_errno = errno;
        sigtimedwait(&pipe_, nullptr, &no_wait);
        errno = saved_errno;
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeldBack(const SigpipeHeldBack&) = delete;
  SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t previous_{};
  bool was_pending_ = false;
};

}  // namespace

void print_line(std::string_view line) {
  SigpipeHeldBack held_back;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  // A failed write must not keep later lines from being tried.
  std::clearerr(stdout);
}

}  // namespace shell
