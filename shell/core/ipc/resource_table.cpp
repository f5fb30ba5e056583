/*
 * Hands out ids for native objects and looks them up, all under one mutex. Ids count up from 1, so
 * a closed id is not handed out again until the 32-bit counter wraps.
 */
#include "shell/core/ipc/resource_table.hpp"

namespace shell {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  const ResourceId rid = next_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId rid) {
  std::shared_ptr<Resource> dropped;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  if (it == resources_.end()) return false;
  dropped = std::move(it->second);
  resources_.erase(it);
  return true;
}

void ResourceTable::clear() {
  // Declared before the lock_guard: locals go in reverse order, so the resources are destroyed
  // after the unlock.
  std::map<ResourceId, std::shared_ptr<Resource>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(resources_);
}

}  // namespace shell
