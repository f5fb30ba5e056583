/*
 * Builds the "failed to <action> <path>: <error>" message for file operations; the error-number
 * overload first turns the number into the system's text.
 */
#include "shell/services/fs/path_failure.hpp"

#include "shell/core/os/os_error.hpp"

namespace shell {

Error path_failure(std::string_view action, std::string_view path, int error_number) {
  return path_failure(action, path, Error{describe_os_error(error_number)});
}

Error path_failure(std::string_view action, std::string_view path, const Error& system_error) {
  return fail("failed to " + std::string(action) + " " + std::string(path) + ": " +
              system_error.message);
}

}  // namespace shell
