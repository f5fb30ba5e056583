/*
 * Opens a path below a folder without ever leaving it. open_below asks the kernel through openat2,
 * retrying while the walk is disturbed and falling back to open_below_by_walk where the call is
 * missing. The walk opens each middle component as an O_PATH descriptor without following links
 * and checks that it is a folder. It then opens the last component with the caller's flags plus
 * O_NOFOLLOW. A link anywhere on the way ends in EXDEV through led_out.
 */
#include "shell/core/os/open_below.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "shell/core/os/file_descriptor.hpp"

namespace shell {
namespace {

// Tells a final component that is a link apart from other ELOOP or ENOTDIR failures, so that only
// links become EXDEV.
bool is_link_at(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

int led_out() {
  errno = EXDEV;
  return -1;
}

}  // namespace

int open_below(int folder, const std::string& rest, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  // openat2, unlike openat, fails with EINVAL when a mode is given without O_CREAT.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  // Magic links (/proc/<pid>/fd/...) jump anywhere, whatever the folder.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, folder, rest.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // The kernel gives up when the folder's entries move during the walk.
    if (errno == EAGAIN || errno == EINTR) continue;
    if (errno == ENOSYS) return open_below_by_walk(folder, rest, flags, mode);
    return -1;
  }
}

int open_below_by_walk(int folder, const std::string& rest, int flags, mode_t mode) {
  // The folder given stays open; each one reached below it is closed.
  std::optional<FileDescriptor> reached;
  int current = folder;
  std::size_t start = 0;
  for (;;) {
    const auto slash = rest.find('/', start);
    // For "a/b": first pass start 0, slash 1, name "a"; then start 2, no slash, name "b".
    const std::string name = rest.substr(start, slash == std::string::npos ? slash : slash - start);
    if (slash == std::string::npos) {
      const int fd = ::openat(current, name.c_str(), flags | O_NOFOLLOW, mode);
      if (fd < 0) {
        if ((errno == ELOOP || errno == ENOTDIR) && is_link_at(current, name)) {
          return led_out();
        }
        return -1;
      }
      // O_PATH opens a link itself instead of failing on it.
      struct stat info {};
      if ((flags & O_PATH) != 0 && ::fstat(fd, &info) == 0 && S_ISLNK(info.st_mode)) {
        ::close(fd);
        return led_out();
      }
      return fd;
    }
    FileDescriptor next(::openat(current, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return -1;
    struct stat info {};
    if (::fstat(next.get(), &info) != 0) return -1;
    if (S_ISLNK(info.st_mode)) return led_out();
    if (!S_ISDIR(info.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    // Emplacing closes the previous middle folder, so at most one descriptor below folder stays
    // open.
    reached.emplace(next.release());
    current = reached->get();
    start = slash + 1;
  }
}

}  // namespace shell
