#include "commands/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "shell/core/os_error.hpp"
#include "shell/core/utf8.hpp"

namespace connector {
namespace {

shell::Error read_failure(const std::string& description) {
  return shell::fail("Failed to read file: " + description);
}

}  // namespace

shell::Result<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return read_failure(shell::describe_last_os_error());
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return read_failure(shell::describe_os_error(code));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!shell::is_valid_utf8(text)) return read_failure("stream did not contain valid UTF-8");
  return text;
}

}  // namespace connector
