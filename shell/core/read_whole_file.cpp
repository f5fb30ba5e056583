/*
 * Reads a whole file in 64 KiB chunks until a read returns zero; on a failed open or read it
 * closes any open descriptor, stores errno in error_number when given and returns the system's
 * description.
 */
#include "shell/core/read_whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "shell/core/os_error.hpp"

namespace shell {

Result<std::string> read_whole_file(const std::string& path, int* error_number) {
  auto failed = [&](int code) -> Error {
    if (error_number) *error_number = code;
    return fail(describe_os_error(code));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(errno);
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read is retried.
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return failed(code);
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace shell
