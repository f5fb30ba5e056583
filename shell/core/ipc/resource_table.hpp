#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/core/result.hpp"

namespace shell {

// A native object that the page holds by resource id.
class Resource {
 public:
  virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

// The refusal of a resource id that names nothing of the kind asked for.
inline Error invalid_resource(ResourceId rid) {
  return fail("resource id " + std::to_string(rid) + " is invalid");
}

// The page's handles of native objects. Services reach it from their own
// threads, hence the lock.
class ResourceTable {
 public:
  ResourceId add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(ResourceId rid) const;
  template <class T>
  std::shared_ptr<T> get_as(ResourceId rid) const {
    return std::dynamic_pointer_cast<T>(get(rid));
  }
  // The same, or the refusal of the id.
  template <class T>
  Result<std::shared_ptr<T>> find_as(ResourceId rid) const {
    if (auto found = get_as<T>(rid)) return found;
    return invalid_resource(rid);
  }
  bool close(ResourceId rid);
  void clear();

 private:
  mutable std::mutex mutex_;
  ResourceId next_ = 1;
  std::map<ResourceId, std::shared_ptr<Resource>> resources_;
};

}  // namespace shell
