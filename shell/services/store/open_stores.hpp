#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/ipc/resource_table.hpp"
#include "shell/services/store/settings_store.hpp"

namespace shell {

// The stores open in this run, by resolved file path, each with the resource
// id the page reaches it by. A path has at most one open store: the lock is
// held for the whole of an open, file read included.
class OpenStores {
 public:
  // The resource id of the store of path; a store is made and filled from the
  // file only when none is open, so later options are ignored.
  ResourceId open(ResourceTable& resources, const std::string& path, bool auto_save);
  // The resource id of the open store of path, without opening one.
  std::optional<ResourceId> find_rid(ResourceTable& resources, const std::string& path);
  // The open store of path, or nullptr; never touches the disk.
  std::shared_ptr<SettingsStore> find(const std::string& path) const;
  std::vector<std::shared_ptr<SettingsStore>> all() const;

 private:
  struct Entry {
    std::shared_ptr<SettingsStore> store;
    ResourceId rid;
  };
  ResourceId rid_of(ResourceTable& resources, Entry& entry);

  mutable std::mutex mutex_;
  std::map<std::string, Entry> by_path_;
};

}  // namespace shell
