#include "shell/services/fs/scoped_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "shell/core/acl/path_scope.hpp"
#include "shell/core/os/open_below.hpp"
#include "shell/services/fs/fs_path.hpp"
#include "shell/services/fs/path_failure.hpp"

namespace shell {
namespace {

constexpr mode_t kNewFileMode = 0666;

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Where the open object is now, as the kernel names it.
std::optional<std::string> place_of(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string place(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), place.data(), place.size());
  if (n <= 0 || static_cast<std::size_t>(n) == place.size() || place[0] != '/') {
    return std::nullopt;
  }
  place.resize(static_cast<std::size_t>(n));
  return place;
}

}  // namespace

ScopedPath::ScopedPath(std::string path, const PermissionScope& scope, const Identity& identity)
    : path_(std::move(path)), scope_(scope), identity_(identity) {}

std::string ScopedPath::folder() const { return parent_of(path_); }

std::optional<ScopedPath> ScopedPath::folder_in_scope() const {
  if (path_ == "/" || !path_scope_allows(scope_, folder(), identity_)) return std::nullopt;
  return ScopedPath(folder(), scope_, identity_);
}

std::string ScopedPath::name() const {
  const auto slash = path_.rfind('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

ScopedPath::Reached ScopedPath::reach(const std::string& target, int flags,
                                      const std::string& below) const {
  std::optional<int> first_error;
  auto failed = [&](int error) {
    if (!first_error) first_error = error;
  };
  for (const auto& root : path_scope_roots(scope_, path_, identity_)) {
    const std::string prefix = root == "/" ? "/" : root + "/";
    if (target.size() > prefix.size() && target.starts_with(prefix)) {
      // The scope's own folder is trusted as named; below it, links are not.
      const FileDescriptor folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!folder.valid()) {
        failed(errno);
        continue;
      }
      FileDescriptor file(open_below(folder.get(), target.substr(prefix.size()), flags, 0));
      if (file.valid()) {
        if (admits(file.get(), below)) return {std::move(file), 0};
        failed(kLedOut);
        continue;
      }
      // An absolute link, even one that leads back inside, is one that the
      // kernel will not follow below a folder: taken as below.
      if (errno != EXDEV) {
        failed(errno);
        continue;
      }
    }
    // Reached as named, links and all, but only as a place (O_PATH opens
    // nothing: no pipe waits, no device wakes); what it turns out to be is
    // checked, and only then is that very object opened as asked.
    FileDescriptor place(::open(target.c_str(), O_PATH | O_CLOEXEC | (flags & O_DIRECTORY)));
    if (!place.valid()) {
      failed(errno);
      continue;
    }
    if (!admits(place.get(), below)) {
      failed(kLedOut);
      continue;
    }
    if ((flags & O_PATH) != 0) return {std::move(place), 0};
    FileDescriptor file(::open(("/proc/self/fd/" + std::to_string(place.get())).c_str(), flags));
    if (file.valid()) return {std::move(file), 0};
    failed(errno);
  }
  return {FileDescriptor(-1), first_error.value_or(kLedOut)};
}

bool ScopedPath::admits(int fd, const std::string& below) const {
  auto place = place_of(fd);
  if (!place) return false;
  if (!below.empty()) *place += (*place == "/" ? "" : "/") + below;
  return fs_scope_admits_real(*place, scope_, identity_);
}

ScopedPath::Reached ScopedPath::open(int flags) const {
  // openat2 refuses anything but these three beside O_PATH.
  flags |= (flags & O_PATH) != 0 ? O_CLOEXEC : O_CLOEXEC | O_NOCTTY;
  return reach(path_, flags, {});
}

ScopedPath::Reached ScopedPath::create(int flags) const {
  auto folder = parent();
  if (!folder.ok()) return folder;
  // O_EXCL fails on a link in the last place, dangling or not: nothing is
  // ever made where a link points.
  const int fd =
      ::openat(folder.file.get(), name().c_str(),
               flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kNewFileMode);
  return {FileDescriptor(fd), fd < 0 ? errno : 0};
}

ScopedPath::Reached ScopedPath::parent() const {
  const std::string last = name();
  if (last.empty()) return {FileDescriptor(-1), EINVAL};
  return reach(parent_of(path_), O_PATH | O_DIRECTORY | O_CLOEXEC, last);
}

ScopedPath::Reached ScopedPath::open_or_create(int flags, bool create, bool create_new) const {
  if (create_new) return this->create(flags);
  // Twice, for a file that another process makes between the two steps.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto found = open(flags);
    if (found.ok() || found.error != ENOENT || !create) return found;
    auto made = this->create(flags);
    if (made.ok() || made.error != EEXIST) return made;
  }
  // The name is taken, yet leads to nothing: a link, and nothing is made
  // through one.
  return {FileDescriptor(-1), ELOOP};
}

ScopedPath::Reached folder_holding_file(int fd, std::string& name) {
  const auto place = place_of(fd);
  if (!place) return {FileDescriptor(-1), ENOENT};
  name = place->substr(place->rfind('/') + 1);
  FileDescriptor folder(::open(parent_of(*place).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return {FileDescriptor(-1), errno};
  // The folder is found by a path, which may have changed since: it must
  // hold this very file.
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0 ||
      ::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    return {FileDescriptor(-1), ENOENT};
  }
  return {std::move(folder), 0};
}

ScopedPath::Reached ScopedPath::folder_holding(int fd, std::string& name) const {
  auto folder = folder_holding_file(fd, name);
  if (folder.ok() && !admits(folder.file.get(), name)) return {FileDescriptor(-1), kLedOut};
  return folder;
}

Error ScopedPath::failure(const Reached& reached, std::string_view action,
                          std::string_view named) const {
  if (reached.error == kLedOut) return forbidden_path(path_);
  return path_failure(action, named.empty() ? std::string_view(path_) : named, reached.error);
}

}  // namespace shell
