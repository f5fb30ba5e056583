#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "shell/core/os/os_error.hpp"
#include "shell/core/result.hpp"

namespace shell {

// An open file descriptor, closed when this goes unless released first.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closing can report a failed write-back; it counts.
  Result<void> close() {
    if (::close(release()) != 0 && errno != EINTR) return os_error();
    return {};
  }
  // The last system call's failure, as the system describes it.
  static Error os_error() { return fail(describe_os_error(errno)); }

 private:
  int fd_;
};

}  // namespace shell
