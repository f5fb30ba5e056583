#include "shell/services/fs/folder_watcher.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/services/fs/path_failure.hpp"

namespace shell {
namespace {

struct Target {
  std::string folder;
  std::string name;  // empty: the folder as a whole
};

Result<Target> target_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return path_failure("watch", path, errno);
  if (S_ISDIR(info.st_mode)) return Target{path, ""};
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return path_failure("watch", path, EINVAL);
  return Target{slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

Result<std::unique_ptr<FolderWatcher>> FolderWatcher::start(const std::vector<std::string>& paths) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return path_failure("watch", paths.empty() ? "" : paths.front(), errno);
  std::unique_ptr<FolderWatcher> watcher(new FolderWatcher(fd));
  for (const auto& path : paths) {
    auto target = target_of(path);
    if (!target) return target.error();
    const int wd =
        ::inotify_add_watch(fd, target.value().folder.c_str(), watched_changes() | IN_ONLYDIR);
    if (wd < 0) return path_failure("watch", path, errno);
    // Two files of one folder share its watch descriptor.
    WatchedFolder& folder = watcher->folders_[wd];
    folder.folder = target.value().folder;
    if (target.value().name.empty()) {
      folder.whole = true;
    } else {
      folder.names.insert(target.value().name);
    }
  }
  return watcher;
}

FolderWatcher::~FolderWatcher() { ::close(fd_); }

std::vector<Json> FolderWatcher::take_events() {
  std::vector<Json> events;
  alignas(inotify_event) char buffer[16 * 1024];
  while (true) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t offset = 0; offset < n;) {
      inotify_event record;
      std::memcpy(&record, buffer + offset, sizeof record);
      const char* name = buffer + offset + sizeof record;
      offset += static_cast<ssize_t>(sizeof record + record.len);
      const auto folder = folders_.find(record.wd);
      if (folder == folders_.end()) continue;
      for (auto& event : events_of_record(folder->second, record.mask,
                                          record.len ? std::string_view(name) : "")) {
        events.push_back(std::move(event));
      }
    }
  }
  return events;
}

}  // namespace shell
