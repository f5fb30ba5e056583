#include "shell/core/acl/path_scope.hpp"

#include <fnmatch.h>

#include <cctype>
#include <filesystem>
#include <vector>

#include "shell/core/os/base_folders.hpp"

namespace shell {
namespace {

std::vector<std::string> components(std::string_view normal_path) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start < normal_path.size()) {
    auto end = normal_path.find('/', start);
    if (end == std::string_view::npos) end = normal_path.size();
    parts.emplace_back(normal_path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool glob_matches(const std::vector<std::string>& pattern, std::size_t p,
                  const std::vector<std::string>& path, std::size_t i) {
  if (p == pattern.size()) return i == path.size();
  if (pattern[p] == "**") {
    for (std::size_t k = i; k <= path.size(); ++k) {
      if (glob_matches(pattern, p + 1, path, k)) return true;
    }
    return false;
  }
  return i < path.size() && fnmatch(pattern[p].c_str(), path[i].c_str(), 0) == 0 &&
         glob_matches(pattern, p + 1, path, i + 1);
}

// The entry's glob with its leading variable resolved, or nothing when the
// entry is not a readable path entry.
std::optional<std::string> entry_glob(const ScopeValue& entry, const Identity& identity) {
  if (!entry.is_object()) return std::nullopt;
  const auto it = entry.find("path");
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  const std::string text = it->get<std::string>();
  if (!text.starts_with('$')) return text;
  const auto end = std::min(text.find('/'), text.size());
  const std::string variable = text.substr(1, end - 1);
  for (int number = 1;; ++number) {
    const auto folder = base_folder_from_number(number);
    if (!folder) return std::nullopt;
    std::string name(base_folder_name(*folder));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != variable) continue;
    auto resolved = resolve_base_folder(*folder, identity);
    if (!resolved) return std::nullopt;
    auto normal = normalize_absolute_path(resolved.value());
    if (!normal) return std::nullopt;
    return escape_path_glob(*normal) + text.substr(end);
  }
}

enum class EntryMatch { Yes, No, Unreadable };

EntryMatch entry_matches(const ScopeValue& entry, const std::vector<std::string>& path,
                         const Identity& identity) {
  auto glob = entry_glob(entry, identity);
  if (!glob || !glob->starts_with('/')) return EntryMatch::Unreadable;
  // The glob's own "." and ".." are resolved like the path's, but its "**"
  // and escapes must survive, so only the text between them is touched.
  std::vector<std::string> pattern;
  for (auto& part : components(*glob)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!pattern.empty()) pattern.pop_back();
      continue;
    }
    pattern.push_back(std::move(part));
  }
  return glob_matches(pattern, 0, path, 0) ? EntryMatch::Yes : EntryMatch::No;
}

}  // namespace

std::optional<std::string> normalize_absolute_path(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

bool path_scope_allows(const PermissionScope& scope, std::string_view path,
                       const Identity& identity) {
  const auto normal = normalize_absolute_path(path);
  if (!normal) return false;
  const auto parts = components(*normal);
  for (const auto& entry : scope.deny) {
    if (entry_matches(entry, parts, identity) != EntryMatch::No) return false;
  }
  for (const auto& entry : scope.allow) {
    if (entry_matches(entry, parts, identity) == EntryMatch::Yes) return true;
  }
  return false;
}

std::string escape_path_glob(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

Error forbidden_path(std::string_view path) { return fail("forbidden path: " + std::string(path)); }

}  // namespace shell
