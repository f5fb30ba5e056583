#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shell/core/acl/permission_scope.hpp"

namespace shell {

class App;

// The file-system paths granted while the program runs (files the operator
// picked in a dialog) and the ones the page must never reach, whatever else
// allows them. Entries are path globs, as in the permission set's scopes.
// Any thread.
class RuntimeScope {
 public:
  struct Entries {
    std::vector<std::string> allowed;
    std::vector<std::string> forbidden;
  };
  // Called after every change that adds an entry, outside the lock; a grant
  // already held changes nothing.
  using Listener = std::function<void()>;

  // One file, by its absolute path.
  void allow_file(const std::string& path);
  // The folder and its direct entries, or everything below it when recursive.
  void allow_directory(const std::string& path, bool recursive);
  // A glob as it was granted, e.g. one read back from a saved scope.
  void allow_pattern(const std::string& pattern);
  void forbid_pattern(const std::string& pattern);
  // Every entry of a saved scope, the forbidden ones first. The links of
  // the folders that many picks share are followed once for all of them.
  void restore(const Entries& entries);
  // One file, by its absolute path.
  void forbid_file(const std::string& path);

  // The globs as they were granted, in order of granting.
  Entries entries() const;
  // The globs as {"path": glob} scope values and, for plain paths, the
  // scope's path sets; each also with the links in its fixed leading part
  // resolved: the file system checks paths with links resolved too, and a
  // linked home folder must not lock the page out of its own grant. Cheap
  // however many grants there are: the sets are shared, not copied.
  PermissionScope as_scope() const;

  void set_listener(Listener listener);

 private:
  // One side of the scope, allowed or forbidden.
  struct Side {
    std::unordered_set<std::string> granted;  // as in entries_, to find a grant held already
    // As calls match it: the plain paths in a set, the rest as globs; each
    // grant also with its links resolved.
    std::shared_ptr<PathSet> paths = std::make_shared<PathSet>();
    std::vector<std::string> globs;

    void hold(const std::string& glob);
  };

  // A folder and its path with links resolved.
  using FolderLinks = std::unordered_map<std::string, std::string>;
  void add(bool allow, const std::string& pattern, FolderLinks* folders = nullptr);

  mutable std::mutex mutex_;
  Entries entries_;  // as granted and saved
  Side allowed_;
  Side forbidden_;
  Listener listener_;
};

// The "fs" service's run-time scope, or nullptr when no "fs" service is
// registered.
std::shared_ptr<RuntimeScope> fs_runtime_scope(App& app);

}  // namespace shell
