#include "shell/services/fs/runtime_scope.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "shell/core/acl/path_scope.hpp"
#include "shell/core/app/app.hpp"
#include "shell/services/fs/file_system_service.hpp"

namespace shell {
namespace {

// The real path of a plain path from its folder's, followed once per folder
// in folders: the same as following the whole path while its last component
// is no link. Nothing where that cannot be told.
std::optional<std::string> through_known_folder(
    const std::string& path, std::unordered_map<std::string, std::string>& folders) {
  const auto slash = path.rfind('/');
  const std::string leaf = path.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == ".." ||
      std::filesystem::path(path).lexically_normal() != path) {
    return std::nullopt;
  }
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) == 0 ? S_ISLNK(entry.st_mode) : errno != ENOENT) {
    return std::nullopt;
  }
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  auto [known, added] = folders.try_emplace(folder);
  if (added) {
    std::error_code error;
    const auto real = std::filesystem::weakly_canonical(folder, error);
    if (error) {
      folders.erase(known);
      return std::nullopt;
    }
    known->second = real.string();
  }
  return (known->second == "/" ? "" : known->second) + "/" + leaf;
}

// The glob with the links of its leading, wildcard-free part resolved; the
// same glob when there are none or the part is not an absolute path.
std::string with_links_resolved(const std::string& pattern,
                                std::unordered_map<std::string, std::string>* folders) {
  if (!pattern.starts_with('/')) return pattern;
  const auto fixed = glob_fixed_part(pattern);
  if (folders && fixed.rest == pattern.size()) {
    if (auto real = through_known_folder(fixed.folder, *folders)) return escape_path_glob(*real);
  }
  std::error_code error;
  const auto real = std::filesystem::weakly_canonical(fixed.folder, error);
  if (error) return pattern;
  return escape_path_glob(real.string()) + pattern.substr(fixed.rest);
}

}  // namespace

// A glob that is a path as escape_path_glob writes it matches that path
// alone: it is looked up in a set. Anything else stays a glob.
void RuntimeScope::Side::hold(const std::string& glob) {
  const std::string path = unescape_path_glob(glob);
  const auto normal = normalize_absolute_path(path);
  if (normal && escape_path_glob(path) == glob) {
    // Calls that hold the set keep it as it was.
    if (paths.use_count() > 1) paths = std::make_shared<PathSet>(*paths);
    paths->insert(*normal);
  } else {
    globs.push_back(glob);
  }
}

void RuntimeScope::allow_file(const std::string& path) { allow_pattern(escape_path_glob(path)); }

void RuntimeScope::allow_directory(const std::string& path, bool recursive) {
  allow_pattern(escape_path_glob(path));
  allow_pattern(escape_path_glob(path) + (recursive ? "/**" : "/*"));
}

void RuntimeScope::allow_pattern(const std::string& pattern) { add(true, pattern); }

void RuntimeScope::forbid_pattern(const std::string& pattern) { add(false, pattern); }

void RuntimeScope::forbid_file(const std::string& path) { forbid_pattern(escape_path_glob(path)); }

void RuntimeScope::restore(const Entries& entries) {
  FolderLinks folders;
  for (const auto& glob : entries.forbidden) add(false, glob, &folders);
  for (const auto& glob : entries.allowed) add(true, glob, &folders);
}

void RuntimeScope::add(bool allow, const std::string& pattern, FolderLinks* folders) {
  if (pattern.empty()) return;
  auto& side = allow ? allowed_ : forbidden_;
  {
    std::lock_guard lock(mutex_);
    if (side.granted.contains(pattern)) return;
  }
  // Following links waits on the disk: not while calls wait for the lock.
  const std::string resolved = with_links_resolved(pattern, folders);
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    if (!side.granted.insert(pattern).second) return;
    (allow ? entries_.allowed : entries_.forbidden).push_back(pattern);
    side.hold(pattern);
    if (resolved != pattern) side.hold(resolved);
    listener = listener_;
  }
  if (listener) listener();
}

RuntimeScope::Entries RuntimeScope::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

PermissionScope RuntimeScope::as_scope() const {
  std::lock_guard lock(mutex_);
  PermissionScope scope;
  for (const auto& glob : allowed_.globs) scope.allow.push_back({{"path", glob}});
  for (const auto& glob : forbidden_.globs) scope.deny.push_back({{"path", glob}});
  scope.allow_paths = allowed_.paths;
  scope.deny_paths = forbidden_.paths;
  return scope;
}

void RuntimeScope::set_listener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

std::shared_ptr<RuntimeScope> fs_runtime_scope(App& app) {
  auto* fs = dynamic_cast<FileSystemService*>(app.service("fs"));
  return fs ? fs->runtime_scope() : nullptr;
}

}  // namespace shell
