#include "shell/services/fs/runtime_scope.hpp"

#include <algorithm>
#include <filesystem>

#include "shell/core/acl/path_scope.hpp"
#include "shell/core/app/app.hpp"
#include "shell/services/fs/file_system_service.hpp"

namespace shell {
namespace {

// The glob with the links of its leading, wildcard-free part resolved; the
// same glob when there are none or the part is not an absolute path.
std::string with_links_resolved(const std::string& pattern) {
  if (!pattern.starts_with('/')) return pattern;
  const auto fixed = glob_fixed_part(pattern);
  std::error_code error;
  const auto real = std::filesystem::weakly_canonical(fixed.folder, error);
  if (error) return pattern;
  return escape_path_glob(real.string()) + pattern.substr(fixed.rest);
}

}  // namespace

void RuntimeScope::allow_file(const std::string& path) { allow_pattern(escape_path_glob(path)); }

void RuntimeScope::allow_directory(const std::string& path, bool recursive) {
  allow_pattern(escape_path_glob(path));
  allow_pattern(escape_path_glob(path) + (recursive ? "/**" : "/*"));
}

void RuntimeScope::allow_pattern(const std::string& pattern) { add(true, pattern); }

void RuntimeScope::forbid_pattern(const std::string& pattern) { add(false, pattern); }

void RuntimeScope::forbid_file(const std::string& path) { forbid_pattern(escape_path_glob(path)); }

void RuntimeScope::add(bool allow, const std::string& pattern) {
  if (pattern.empty()) return;
  const std::string resolved = with_links_resolved(pattern);
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    auto& list = allow ? entries_.allowed : entries_.forbidden;
    if (std::find(list.begin(), list.end(), pattern) != list.end()) return;
    list.push_back(pattern);
    if (resolved != pattern) (allow ? resolved_.allowed : resolved_.forbidden).push_back(resolved);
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
  for (const auto* list : {&entries_.allowed, &resolved_.allowed}) {
    for (const auto& glob : *list) scope.allow.push_back({{"path", glob}});
  }
  for (const auto* list : {&entries_.forbidden, &resolved_.forbidden}) {
    for (const auto& glob : *list) scope.deny.push_back({{"path", glob}});
  }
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
