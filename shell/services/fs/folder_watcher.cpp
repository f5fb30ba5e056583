/*
 * Turns inotify records for a set of scope-checked paths into the page's events. start opens one
 * non-blocking inotify descriptor and adds each distinct path in turn. A folder gets a watch of
 * its own; a file gets a watch of the folder holding its entry and, when its name leads elsewhere,
 * of the folder holding the target too. folders_ maps each watch descriptor to the entries
 * registered under it, and files_ keeps each file's open folder so take_events can follow its link
 * again when a record shows the entry replaced. forget lets a watch go once nothing is registered
 * under it.
 */
#include "shell/services/fs/folder_watcher.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "shell/core/acl/path_scope.hpp"
#include "shell/services/fs/path_failure.hpp"

namespace shell {
namespace {

// The records after which an entry may name another object.
constexpr std::uint32_t kEntryReplaced = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;

bool is_folder(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Result<std::unique_ptr<FolderWatcher>> FolderWatcher::start(const std::vector<std::string>& paths,
                                                            PermissionScope scope,
                                                            Identity identity) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // With no paths at all, the failure names no path.
  if (fd < 0) return path_failure("watch", paths.empty() ? "" : paths.front(), errno);
  std::unique_ptr<FolderWatcher> watcher(
      new FolderWatcher(fd, std::move(scope), std::move(identity)));
  std::set<std::string> seen;
  for (const auto& path : paths) {
    // A repeated path is added once, so its path is never listed twice under one entry.
    if (!seen.insert(path).second) continue;
    // The first path that fails ends the start; the unique_ptr then destroys the watcher, whose
    // destructor closes the descriptor and with it every watch added so far.
    if (auto added = watcher->add(path); !added) return added.error();
  }
  return watcher;
}

FolderWatcher::~FolderWatcher() { ::close(fd_); }

Result<void> FolderWatcher::add(const std::string& path) {
  const ScopedPath scoped(path, scope_, identity_);
  const auto opened = scoped.open(O_PATH);
  // An open refused only with kLedOut is not a failure here: the path is then taken as a file
  // named in its folder, below.
  if (!opened.ok() && opened.error != ScopedPath::kLedOut) return scoped.failure(opened, "watch");
  if (opened.ok() && is_folder(opened.file.get())) {
    const int wd = watch_folder(opened.file.get());
    if (wd < 0) return path_failure("watch", path, errno);
    // inotify gives the same watch descriptor for an object already watched, so a folder reached
    // twice shares one WatchedFolder record.
    folders_[wd].whole = path;
    return {};
  }
  // A file is the page's by its name: its entry must lie in the scope, and
  // where a link there leads is followed from the very folder checked.
  auto folder = scoped.parent();
  if (!folder.ok()) return scoped.failure(folder, "watch");
  const FileDescriptor file(::openat(folder.file.get(), scoped.name().c_str(), O_PATH | O_CLOEXEC));
  if (!file.valid()) return path_failure("watch", path, errno);
  // A folder's entries are all reported: only one inside the scope is.
  if (is_folder(file.get())) return forbidden_path(path);
  const int wd = watch_folder(folder.file.get());
  if (wd < 0) return path_failure("watch", path, errno);
  WatchedFile watched{path, std::move(folder.file), {wd, scoped.name()}, std::nullopt};
  folders_[wd].entries[watched.named.name].insert(path);
  // Registering the name first means the file is reported through its own entry even if looking up
  // where it leads fails below.
  auto linked = watch_holder(path, file.get(), watched.named);
  if (!linked) return linked.error();
  watched.linked = linked.value();
  files_.push_back(std::move(watched));
  return {};
}

int FolderWatcher::watch_folder(int folder) {
  const std::string itself = "/proc/self/fd/" + std::to_string(folder);
  // Through /proc/self/fd the watch lands on the object the descriptor already holds, so a path
  // renamed or relinked since it was checked cannot redirect it; IN_ONLYDIR refuses anything but a
  // folder.
  return ::inotify_add_watch(fd_, itself.c_str(), watched_changes() | IN_ONLYDIR);
}

Result<std::optional<FolderWatcher::Entry>> FolderWatcher::watch_holder(const std::string& path,
                                                                        int file,
                                                                        const Entry& named) {
  std::string name;
  const auto folder = folder_holding_file(file, name);
  if (!folder.ok()) return path_failure("watch", path, folder.error);
  const int wd = watch_folder(folder.file.get());
  if (wd < 0) return path_failure("watch", path, errno);
  const Entry holder{wd, std::move(name)};
  // The folder watch is still added here, but when the target lies in the very entry the path
  // names, nothing more is registered.
  if (holder == named) return std::optional<Entry>();
  folders_[wd].entries[holder.name].insert(path);
  return std::optional<Entry>(holder);
}

void FolderWatcher::follow(WatchedFile& file) {
  // From the folder watched, as the entry reads now; a name that leads
  // nowhere, or to a folder, is watched by its own entry alone.
  std::optional<Entry> linked;
  const FileDescriptor target(
      ::openat(file.folder.get(), file.named.name.c_str(), O_PATH | O_CLOEXEC));
  // A failure to watch the target's folder is dropped, leaving only the named entry watched until
  // the next replacement.
  if (target.valid() && !is_folder(target.get())) {
    if (auto holder = watch_holder(file.path, target.get(), file.named); holder) {
      linked = holder.value();
    }
  }
  // Watched before the old one goes, so a folder that both share keeps its
  // watch and the records waiting for it.
  const auto before = std::exchange(file.linked, linked);
  if (before && before != linked) forget(*before, file.path);
}

void FolderWatcher::forget(const Entry& entry, const std::string& path) {
  const auto folder = folders_.find(entry.wd);
  if (folder == folders_.end()) return;
  auto& entries = folder->second.entries;
  if (const auto named = entries.find(entry.name); named != entries.end()) {
    named->second.erase(path);
    if (named->second.empty()) entries.erase(named);
  }
  // Only when no entry of the folder remains is the kernel watch removed; a folder watched whole
  // or shared by other files keeps it.
  if (folder->second.empty()) {
    ::inotify_rm_watch(fd_, entry.wd);
    folders_.erase(folder);
  }
}

std::vector<Json> FolderWatcher::take_events() {
  std::vector<Json> events;
  alignas(inotify_event) char buffer[16 * 1024];
  while (true) {
    // The descriptor is non-blocking, so the loop ends when read fails with EAGAIN once the queue
    // is empty; an interrupted read is retried.
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t offset = 0; offset < n;) {
      inotify_event record;
      std::memcpy(&record, buffer + offset, sizeof record);
      // The name is NUL-padded to len bytes, so reading it up to its first NUL gives the entry
      // name.
      const std::string_view name =
          record.len ? std::string_view(buffer + offset + sizeof record) : "";
      offset += static_cast<ssize_t>(sizeof record + record.len);
      const auto folder = folders_.find(record.wd);
      // Records of watches already removed, and an overflow record, whose watch descriptor is -1,
      // match no folder and are skipped.
      if (folder == folders_.end()) continue;
      for (auto& event : events_of_record(folder->second, record.mask, name)) {
        events.push_back(std::move(event));
      }
      if ((record.mask & kEntryReplaced) == 0 || name.empty()) continue;
      for (auto& file : files_) {
        // The events of this record are taken before following, so they reflect the entries as
        // registered when it arrived.
        if (file.named.wd == record.wd && file.named.name == name) follow(file);
      }
    }
  }
  return events;
}

}  // namespace shell
