#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// An archive entry's name as a path relative to the destination: leading
// separators and "." components dropped, backslashes taken as separators.
// Nothing for a name with a ".." component or one that is empty after that.
std::optional<std::string> tar_entry_relative_name(std::string_view name);

}  // namespace shell
