#pragma once

#include <string>

#include "shell/core/result.hpp"

namespace shell {

// All the bytes of the file at path, or the system's description of why not
// ("... (os error N)"); error_number, when given, receives N.
Result<std::string> read_whole_file(const std::string& path, int* error_number = nullptr);

}  // namespace shell
