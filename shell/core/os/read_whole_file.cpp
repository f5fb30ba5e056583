#include "shell/core/os/read_whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/core/os/file_descriptor.hpp"
#include "shell/core/os/os_error.hpp"

namespace shell {
Result<std::string> read_whole_file(const std::string& path, int* error_number) {
  auto failed = [&](int code) -> Error {
    if (error_number) *error_number = code;
    return fail(describe_os_error(code));
  };
  // Opened without blocking, so that a pipe with no writer cannot hold the
  // caller; only a regular file is read (a pipe or a device may never end).
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return failed(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return failed(errno);
  if (S_ISDIR(info.st_mode)) return failed(EISDIR);
  if (!S_ISREG(info.st_mode)) {
    if (error_number) *error_number = 0;
    return fail(kNotARegularFile);
  }
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(errno);

  // Read straight into a buffer of the file's size; growing it step by step
  // copies large files over and over. A file that grows meanwhile, or that
  // reports no size (as those of /proc do), still reads to its end.
  const std::size_t capacity =
      info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 65536;
  std::string bytes(capacity, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(file.get(), bytes.data() + used, bytes.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace shell
