#pragma once

#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace shell {

// A failed file operation as the page sees it: what was tried, on which path,
// and the system's own error, e.g. "failed to read file /x: No such file or
// directory (os error 2)".
Error path_failure(std::string_view action, std::string_view path, int error_number);

// The same with a description that is already the system's text.
Error path_failure(std::string_view action, std::string_view path, const Error& system_error);

}  // namespace shell
