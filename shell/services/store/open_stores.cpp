#include "shell/services/store/open_stores.hpp"

namespace shell {

ResourceId OpenStores::rid_of(ResourceTable& resources, Entry& entry) {
  // The page may have closed its handle; the store itself stays open for
  // the native lookup, and a later load hands out a new id for it.
  if (resources.get(entry.rid) != entry.store) entry.rid = resources.add(entry.store);
  return entry.rid;
}

ResourceId OpenStores::open(ResourceTable& resources, const std::string& path, bool auto_save) {
  std::lock_guard lock(mutex_);
  if (auto it = by_path_.find(path); it != by_path_.end()) return rid_of(resources, it->second);
  auto store = std::make_shared<SettingsStore>(path, auto_save);
  store->load_or_empty();
  const ResourceId rid = resources.add(store);
  by_path_.emplace(path, Entry{store, rid});
  return rid;
}

std::optional<ResourceId> OpenStores::find_rid(ResourceTable& resources, const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  return rid_of(resources, it->second);
}

std::shared_ptr<SettingsStore> OpenStores::find(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = by_path_.find(path);
  return it == by_path_.end() ? nullptr : it->second.store;
}

std::vector<std::shared_ptr<SettingsStore>> OpenStores::all() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<SettingsStore>> stores;
  for (const auto& [path, entry] : by_path_) stores.push_back(entry.store);
  return stores;
}

}  // namespace shell
