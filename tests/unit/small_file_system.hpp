// A tmpfs of a fixed size mounted on a folder while the object lives, to
// make a full disk. Mounting needs root; where it is refused, mounted() is
// false and the test skips.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace testing_support {

class SmallFileSystem {
 public:
  // options as mount takes them, e.g. "size=256k,nr_inodes=64".
  SmallFileSystem(std::filesystem::path at, const std::string& options) : at_(std::move(at)) {
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace testing_support
