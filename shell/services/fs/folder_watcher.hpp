#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/ipc/json.hpp"
#include "shell/core/result.hpp"
#include "shell/services/fs/watch_events.hpp"

namespace shell {

// The system's change records for a set of paths, turned into the page's
// events. A file is watched through its folder and picked out by name, so a
// save that renames another file over it keeps being seen; a folder is
// watched as a whole, without its subfolders. The records wait on one
// descriptor, which the event loop polls; closing it ends every watch.
class FolderWatcher {
 public:
  // Fails, naming the path, when a path does not exist or its folder cannot
  // be watched.
  static Result<std::unique_ptr<FolderWatcher>> start(const std::vector<std::string>& paths);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Readable when records wait.
  int descriptor() const { return fd_; }

  // The events of every record waiting now, in order; never blocks. A
  // failure of the watch itself (an overflow, a read error) sends nothing.
  std::vector<Json> take_events();

 private:
  explicit FolderWatcher(int fd) : fd_(fd) {}

  int fd_;
  std::map<int, WatchedFolder> folders_;  // by watch descriptor
};

}  // namespace shell
