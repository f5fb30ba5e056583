#include "shell/core/os/read_whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/core/os/os_error.hpp"

namespace shell {

Result<std::string> read_whole_file(const std::string& path, int* error_number) {
  auto failed = [&](int code) -> Error {
    if (error_number) *error_number = code;
    return fail(describe_os_error(code));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(errno);
  // Read straight into a buffer of the file's size; growing it step by step
  // copies large files over and over. A file that grows meanwhile, or that
  // reports no size (a pipe), still reads to its end.
  struct stat info {};
  const std::size_t capacity = ::fstat(fd, &info) == 0 && info.st_size > 0
                                   ? static_cast<std::size_t>(info.st_size) + 1
                                   : 65536;
  std::string bytes(capacity, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return failed(code);
    }
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

}  // namespace shell
