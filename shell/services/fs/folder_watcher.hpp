#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/acl/permission_scope.hpp"
#include "shell/core/identity.hpp"
#include "shell/core/ipc/json.hpp"
#include "shell/core/result.hpp"
#include "shell/services/fs/scoped_path.hpp"
#include "shell/services/fs/watch_events.hpp"

namespace shell {

// The system's change records for a set of paths, turned into the page's
// events. A file is watched through its folder and picked out by name, so a
// save that renames another file over it keeps being seen; a folder is
// watched as a whole, without its subfolders. Each folder is reached as the
// other file-system calls reach their paths (ScopedPath) and that very
// folder is watched, whatever its path leads to later. A file whose path is
// a link is watched in the link's folder and in its own, wherever that is,
// and the link is followed anew each time it is replaced; its records are
// reported under the watched path alone, so a link tells the page no more
// than that the file it names changed. The records wait
// on one descriptor, which the event loop polls; closing it ends every watch.
class FolderWatcher {
 public:
  // scope: what the paths, and the folders that links lead to, must stay in.
  // Fails as the other calls do, naming the path: "forbidden path: " + path
  // when it leads out of the scope, or the system's error when it does not
  // exist or its folder cannot be watched.
  static Result<std::unique_ptr<FolderWatcher>> start(const std::vector<std::string>& paths,
                                                      PermissionScope scope, Identity identity);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Readable when records wait.
  int descriptor() const { return fd_; }

  // The events of every record waiting now, in order; never blocks. A
  // failure of the watch itself (an overflow, a read error) sends nothing.
  std::vector<Json> take_events();

 private:
  // An entry of a watched folder.
  struct Entry {
    int wd;
    std::string name;
    bool operator==(const Entry&) const = default;
  };
  // A watched file: the entry its path names and, when that is a link, the
  // entry of the file the link leads to.
  struct WatchedFile {
    std::string path;
    FileDescriptor folder;  // that holds the named entry, as checked
    Entry named;
    std::optional<Entry> linked;
  };

  FolderWatcher(int fd, PermissionScope scope, Identity identity)
      : fd_(fd), scope_(std::move(scope)), identity_(std::move(identity)) {}

  Result<void> add(const std::string& path);
  // A watch of the open folder itself, not of whatever its path names by
  // now: the watch descriptor, or -1 with errno set.
  int watch_folder(int folder);
  // The entry that holds the open file that path names, watched for path;
  // nothing when that is the entry named, the path's own.
  Result<std::optional<Entry>> watch_holder(const std::string& path, int file, const Entry& named);
  // The file's link followed anew, and the entry it led to before let go.
  void follow(WatchedFile& file);
  void forget(const Entry& entry, const std::string& path);

  int fd_;
  PermissionScope scope_;
  Identity identity_;
  std::map<int, WatchedFolder> folders_;  // by watch descriptor
  std::vector<WatchedFile> files_;
};

}  // namespace shell
