#include "shell/core/os/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace shell {

std::string describe_os_error(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in buffer.
  std::string message = strerror_r(code, buffer, sizeof buffer);
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
    message.pop_back();
  }
  if (message.empty()) message = "Unknown error " + std::to_string(code);
  return message + " (os error " + std::to_string(code) + ")";
}

std::string describe_last_os_error() { return describe_os_error(errno); }

}  // namespace shell
