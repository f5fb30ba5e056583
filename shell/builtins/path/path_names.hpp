#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The path service's text operations on Linux paths; "/" is the only
// separator here (on Windows it would be "\" and "/").

// The parts joined with "/", none added after a part that already ends in one.
std::string join_path_parts(const std::vector<std::string>& parts);

// The last component, trailing separators ignored; nothing for the root, an
// empty path, "." or "..".
std::optional<std::string> path_file_name(std::string_view path);

// What follows the last dot of the file name; nothing when the name has no
// dot or only a leading one (".bashrc").
std::optional<std::string> path_extension(std::string_view path);

// Everything before the last component, trailing separators ignored: "" for a
// single relative component, nothing for the root or an empty path.
std::optional<std::string> path_parent(std::string_view path);

// "." and ".." resolved, repeated separators folded, no trailing separator.
std::string normalize_path(std::string_view path);

// The parts applied in order to the working folder (an absolute part starts
// over), then normalised.
std::string resolve_path(const std::string& working_folder, const std::vector<std::string>& parts);

}  // namespace shell
