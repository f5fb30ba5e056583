#pragma once

#include <optional>
#include <string>

#include "shell/core/result.hpp"

namespace shell {

// Moves the file at path aside, to path + ".damaged" (or ".damaged-2" and so
// on when that name is taken; an earlier copy is never replaced), so that a
// save cannot overwrite bytes nobody has seen. The name it now has; nothing
// when there was no file any more.
Result<std::optional<std::string>> keep_damaged_file(const std::string& path);

}  // namespace shell
