/*
 * Text operations on "/"-separated paths: joining, last component, extension, parent, and lexical
 * normalisation and resolution through std::filesystem. None of them touch the disk.
 */
#include "shell/builtins/path/path_names.hpp"

#include <filesystem>

namespace shell {
namespace {

// Stops at one character, so "/" and "///" both come back as "/".
std::string_view without_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return path;
}

}  // namespace

std::string join_path_parts(const std::vector<std::string>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Example: {"a/", "b"} gives "a/b", and {"", "b"} gives "/b".
    if (i > 0 && !joined.ends_with('/')) joined += '/';
    joined += parts[i];
  }
  return joined;
}

std::optional<std::string> path_file_name(std::string_view path) {
  path = without_trailing_separators(path);
  const auto name = path.substr(path.rfind('/') + 1);  // npos + 1 == 0
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

std::optional<std::string> path_extension(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  // dot == 0 covers ".bashrc"; a trailing dot, as in "a.", gives an empty extension rather than
  // nothing.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::optional<std::string> path_parent(std::string_view path) {
  path = without_trailing_separators(path);
  if (path.empty() || path == "/") return std::nullopt;
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  // A slash at 0 keeps the root, so "/a" gives "/"; "a//b" cuts to "a/", which is trimmed to "a".
  auto parent = without_trailing_separators(path.substr(0, slash == 0 ? 1 : slash));
  return std::string(parent);
}

std::string normalize_path(std::string_view path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

std::string resolve_path(const std::string& working_folder, const std::vector<std::string>& parts) {
  std::filesystem::path resolved(working_folder);
  // operator/= replaces the path when a part is absolute, so {"x", "/y"} from "/w" gives "/y".
  for (const auto& part : parts) resolved /= part;
  return normalize_path(resolved.string());
}

}  // namespace shell
