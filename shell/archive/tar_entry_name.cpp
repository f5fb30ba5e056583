/*
 * Turns an archive entry name into a relative path: it splits on "/" and "\", keeps each non-empty
 * part that is not "." and refuses any "..". For example, "/a/./b\c" gives "a/b/c".
 */
#include "shell/archive/tar_entry_name.hpp"

#include <vector>

namespace shell {

std::optional<std::string> tar_entry_relative_name(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The bound is inclusive so the text after the last separator is taken too; an empty name yields
  // one empty part and so nothing.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    // A drive prefix such as "C:" names no folder inside the destination.
    const bool drive = parts.empty() && part.size() == 2 && part[1] == ':';
    if (!part.empty() && part != "." && !drive) parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  std::string relative;
  for (const auto part : parts) {
    if (!relative.empty()) relative += '/';
    relative += part;
  }
  return relative;
}

}  // namespace shell
