#pragma once

#include <string>

#include "shell/core/result.hpp"

namespace connector {

// The whole file as text, its bytes unchanged (a byte-order mark included).
// Fails with "Failed to read file: " + the error's description.
shell::Result<std::string> read_file(const std::string& path);

}  // namespace connector
