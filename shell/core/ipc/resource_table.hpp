#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace shell {

// A native object that the page holds by resource id.
class Resource {
 public:
  virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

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
  bool close(ResourceId rid);
  void clear();

 private:
  mutable std::mutex mutex_;
  ResourceId next_ = 1;
  std::map<ResourceId, std::shared_ptr<Resource>> resources_;
};

}  // namespace shell
