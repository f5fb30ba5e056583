#pragma once

#include <string>

#include "shell/core/os/replace_file.hpp"
#include "shell/core/result.hpp"

namespace connector {

// Replaces the file's content with content, creating the file when its
// folder exists; then prints "Wrote file to " + path. A failure, or the
// process killed part-way, leaves the previous content or the new. Where the
// folder takes no new file, the file is written over in place only with a
// spare copy of its old content (shell::replace_file_contents). Fails with the
// error's description.
shell::Result<void> write_file(const std::string& path, const std::string& content,
                               const shell::SpareCopy* spare = nullptr);

}  // namespace connector
