#pragma once

#include <string>

#include "shell/core/result.hpp"

namespace connector {

// Replaces the file's content with content, creating the file when its
// folder exists; then prints "Wrote file to " + path. A write that fails
// part-way leaves the previous content. Fails with the error's description.
shell::Result<void> write_file(const std::string& path, const std::string& content);

}  // namespace connector
