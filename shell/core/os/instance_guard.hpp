#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "shell/core/os/file_descriptor.hpp"
#include "shell/core/result.hpp"

namespace shell {

// How long a later start waits for the running program to show its window.
inline constexpr std::chrono::milliseconds kShowAnswerBound{5000};

// One running program per data folder: a lock on a file in the folder, held
// for the process's life and freed by the kernel however the process ends
// (kill -9 included), and a local socket on which a later start asks the
// holder to bring its window forward. The socket has no file, so nothing
// done to the folder's other files takes it away, and it ends with the
// process. Its name is drawn afresh by each holder and recorded in the lock
// file: no other user can know it before the holder has taken it. A later
// start speaks only to a peer of its own user.
class InstanceGuard {
 public:
  // Called on the guard's thread for each request; calls shown once the
  // window is shown, from any thread.
  using ShowWindow = std::function<void(std::function<void()> shown)>;

  // Takes the guard of folder, which is made when missing. Null when another
  // process holds it.
  static Result<std::unique_ptr<InstanceGuard>> take(const std::string& folder);

  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  ~InstanceGuard();

  // Answers requests on a thread of its own until the guard is destroyed,
  // many peers at a time. Only a peer of this same user is heard, and only
  // for the one fixed request; nothing more is read from it. Call once.
  void answer_show_requests(ShowWindow show);

 private:
  InstanceGuard(FileDescriptor lock, FileDescriptor listener, FileDescriptor wakeup);

  FileDescriptor lock_;
  FileDescriptor listener_;
  std::shared_ptr<FileDescriptor> wakeup_;  // outlives the guard in pending answers
  std::atomic<bool> stopping_{false};
  std::thread answering_;
};

// The address of the socket on which the holder of folder's guard listens,
// as recorded in the folder's lock file: an abstract name (it starts with
// NUL), or empty while none is recorded. It may be that of a holder that
// ended. Fails when the lock file cannot be opened or read.
Result<std::string> instance_socket_name(const std::string& folder);

// Takes the guard of folder or, while another process holds it, asks that
// process to show its window. Null once it has. Fails when the holder has
// not answered within bound, or with the system's text when the folder
// cannot be used.
Result<std::unique_ptr<InstanceGuard>> claim_instance(
    const std::string& folder, std::chrono::milliseconds bound = kShowAnswerBound);

}  // namespace shell
