#include "shell/core/os/read_whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include "shell/core/os/file_descriptor.hpp"
#include "shell/core/os/os_error.hpp"

namespace shell {
namespace {

struct Failure {
  int* error_number;
  Error operator()(int code) const {
    if (error_number) *error_number = code;
    return fail(describe_os_error(code));
  }
  Error with_text(int code, const char* text) const {
    if (error_number) *error_number = code;
    return fail(text);
  }
};

Result<std::string> read_to_end(int fd, const struct stat& info, const Failure& failed) {
  if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > kReadLimit) {
    return failed.with_text(EFBIG, kFileTooLarge);
  }
  // Read straight into a buffer of the file's size; growing it step by step
  // copies large files over and over. A file that grows meanwhile, or that
  // reports no size (as those of /proc do), still reads to its end, up to the
  // limit and one byte more to tell that it was passed.
  std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 65536;
  std::string bytes;
  std::size_t used = 0;
  try {
    bytes.resize(capacity);
    for (;;) {
      if (used == bytes.size()) {
        if (used > kReadLimit) return failed.with_text(EFBIG, kFileTooLarge);
        bytes.resize(std::min(bytes.size() * 2, kReadLimit + 1));
      }
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return failed(errno);
      }
      used += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    return failed(ENOMEM);
  }
  if (used > kReadLimit) return failed.with_text(EFBIG, kFileTooLarge);
  bytes.resize(used);
  return bytes;
}

}  // namespace

Result<std::string> read_whole_file(const std::string& path, int* error_number) {
  // Opened without blocking, so that a pipe with no writer cannot hold the
  // caller.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return Failure{error_number}(errno);
  return read_whole_open_file(file.get(), error_number);
}

Result<std::string> read_whole_open_file(int fd, int* error_number) {
  const Failure failed{error_number};
  // Only a regular file is read: a pipe or a device may never end.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed(errno);
  if (S_ISDIR(info.st_mode)) return failed(EISDIR);
  if (!S_ISREG(info.st_mode)) return failed.with_text(0, kNotARegularFile);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(errno);
  return read_to_end(fd, info, failed);
}

}  // namespace shell
