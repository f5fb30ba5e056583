#include "shell/core/os/replace_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "shell/core/os/extended_attributes.hpp"
#include "shell/core/os/file_descriptor.hpp"
#include "shell/core/os/os_error.hpp"

namespace shell {
namespace {

constexpr std::string_view kSiblingMark = ".writing-";
constexpr std::size_t kSiblingSuffix = 6;
constexpr std::string_view kSuffixLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string file_name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string random_suffix() {
  std::array<unsigned char, kSiblingSuffix> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    // Only the names' spread suffers; a taken name is tried again.
    for (auto& byte : random) byte = static_cast<unsigned char>(std::rand());
  }
  std::string suffix;
  for (const auto byte : random) suffix += kSuffixLetters[byte % kSuffixLetters.size()];
  return suffix;
}

// The hidden name a new copy of path goes by on its way into place.
std::string sibling_name(const std::string& path) {
  return folder_of(path) + "." + file_name_of(path) + std::string(kSiblingMark) + random_suffix();
}

Result<void> sync_folder_of(const std::string& path) {
  FileDescriptor folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() || ::fsync(folder.get()) != 0) return FileDescriptor::os_error();
  return {};
}

constexpr int kNameTries = 100;

// A new file in the folder of the file it is to become. Where the file system
// allows, it has no name until it is whole, so a kill leaves nothing behind;
// otherwise it goes by a hidden sibling name. Either way it is locked for its
// whole life, which tells a later start's clean-up that it is in use.
class NewSibling {
 public:
  ~NewSibling() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  // mode as open(2) takes it, the process's umask applied. What a killed
  // writer left of its own copies of the same file goes first.
  Result<void> make(const std::string& path, mode_t mode) {
    remove_leftover_copies(path);
    // An unnamed file gets its name through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
      file_.emplace(::open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (file_->valid()) {
        ::flock(file_->get(), LOCK_EX);
        return {};
      }
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return FileDescriptor::os_error();
      }
    }
    for (int tries = 0; tries < kNameTries; ++tries) {
      std::string name = sibling_name(path);
      FileDescriptor file(
          ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!file.valid()) {
        if (errno == EEXIST) continue;
        return FileDescriptor::os_error();
      }
      // A clean-up may have taken the name between its making and the lock.
      struct stat opened {};
      struct stat named {};
      if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(file.get(), &opened) != 0 ||
          ::lstat(name.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
          opened.st_dev != named.st_dev) {
        continue;
      }
      file_.emplace(file.release());
      name_ = std::move(name);
      return {};
    }
    return fail(describe_os_error(EEXIST));
  }

  int fd() const { return file_ ? file_->get() : -1; }

  // Gives the whole, synced file the name target: over whatever holds it, or
  // with replace false only while the name is free. 0, or the errno.
  int place(const std::string& target, bool replace) {
    if (name_.empty()) {
      if (const int named = name_unnamed(target); named != 0) return named;
    }
    if (replace ? ::rename(name_.c_str(), target.c_str()) != 0 : !move_to_free_name(target)) {
      return errno;
    }
    name_.clear();
    // The data is synced and the rename done; syncing the folder makes the
    // new name last, and its failure changes nothing that could be undone.
    (void)sync_folder_of(target);
    return 0;
  }

 private:
  int name_unnamed(const std::string& target) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd());
    for (int tries = 0; tries < kNameTries; ++tries) {
      std::string name = sibling_name(target);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(name);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  // Where the file system cannot rename without replacing, a second link
  // does the same: it too fails on a taken name.
  bool move_to_free_name(const std::string& target) {
    if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno != EINVAL || ::link(name_.c_str(), target.c_str()) != 0) return false;
    ::unlink(name_.c_str());
    return true;
  }

  std::optional<FileDescriptor> file_;
  std::string name_;
};

// Overwrites a regular file from its start. The blocks for the new size are
// claimed before the first byte changes, so a full disk fails here with the
// old content whole; the old tail is cut only once everything is written.
// A file system that cannot reserve space is written without a reservation.
Result<void> write_in_place(FileDescriptor& file, std::span<const std::uint8_t> bytes,
                            const WriteAll& write_all) {
  const auto size = static_cast<off_t>(bytes.size());
  if (size > 0 && ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return FileDescriptor::os_error();
  }
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (::ftruncate(file.get(), size) != 0 || ::fsync(file.get()) != 0) {
    return FileDescriptor::os_error();
  }
  return file.close();
}

// The name to rename a new copy over: path itself, or for a symbolic link the
// file it finally leads to, so that the link stays a link. Nothing when that
// is not the very file that was opened.
std::optional<std::string> name_to_replace(const std::string& path, const struct stat& opened) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return std::nullopt;
  std::string name = path;
  if (S_ISLNK(named.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr),
                                                       &std::free);
    if (!target || ::lstat(target.get(), &named) != 0) return std::nullopt;
    name = target.get();
  }
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return std::nullopt;
  return name;
}

// The old file a new copy stands in for: its status and where its extended
// attributes are read from.
struct Original {
  struct stat status;
  AttributeSource attributes;
};

// Once its bytes are written, since writing takes set-user-ID bits and file
// capabilities away, the new copy takes the original's owner, then its
// extended attributes, then its mode: a change of owner takes the same away
// again, and an access list sets the group bits to its mask, which the
// original's mode, set last, holds already. The owner cannot always be kept
// (another user's file that this one may write); then the group, where this
// user belongs to it.
Result<void> take_original_status(int fd, const Original& original) {
  const struct stat& status = original.status;
  if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
    if (::fchown(fd, status.st_uid, status.st_gid) != 0) {
      (void)::fchown(fd, static_cast<uid_t>(-1), status.st_gid);
    }
  }
  if (auto copied = copy_extended_attributes(original.attributes, fd); !copied) return copied;
  if (::fchmod(fd, status.st_mode & 07777) != 0) return FileDescriptor::os_error();
  return {};
}

// Writes the new copy whole, makes it the original's in all but its content,
// syncs it and gives it the name.
Result<void> write_new_copy(NewSibling& sibling, const std::string& name,
                            std::span<const std::uint8_t> bytes, const WriteAll& write_all,
                            const Original* original) {
  if (auto written = write_all(sibling.fd(), bytes); !written) return written;
  if (original) {
    if (auto taken = take_original_status(sibling.fd(), *original); !taken) return taken;
  }
  if (::fsync(sibling.fd()) != 0) return FileDescriptor::os_error();
  if (const int placed = sibling.place(name, true); placed != 0) {
    return fail(describe_os_error(placed));
  }
  return {};
}

// "Main.Show.qorv" kept at 09:03:07 on 1 February 2026 is
// "Main.Show-2026-02-01-09-03-07.qorv", then "...-07-2.qorv" and so on, the
// way backups are named.
std::string spare_name(const std::string& file_name, const std::string& stamp, int n) {
  const auto dot = file_name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string base = has_extension ? file_name.substr(0, dot) : file_name;
  const std::string extension = has_extension ? file_name.substr(dot) : "";
  return base + "-" + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
}

std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
  return stamp;
}

// A whole, synced copy of the file at name in spare.folder, under a name that
// no earlier copy or backup has; its path.
Result<std::string> keep_spare_copy(const std::string& name, const struct stat& opened,
                                    const SpareCopy& spare) {
  FileDescriptor source(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat source_status {};
  if (!source.valid() || ::fstat(source.get(), &source_status) != 0) {
    return FileDescriptor::os_error();
  }
  if (source_status.st_dev != opened.st_dev || source_status.st_ino != opened.st_ino) {
    return fail(describe_os_error(EBUSY));
  }
  std::error_code made;
  std::filesystem::create_directories(spare.folder, made);
  if (made) return fail(describe_os_error(made.value()));

  const std::string folder = spare.folder.ends_with('/') ? spare.folder : spare.folder + "/";
  const std::string file_name = file_name_of(name);
  NewSibling copy;
  if (auto made_copy = copy.make(folder + file_name, 0600); !made_copy) return made_copy.error();
  std::vector<std::uint8_t> chunk(1 << 20);
  for (;;) {
    const ssize_t n = ::read(source.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileDescriptor::os_error();
    if (n == 0) break;
    if (auto written = write_all_to_fd(copy.fd(), std::span(chunk).first(n)); !written) {
      return written.error();
    }
  }
  if (::fsync(copy.fd()) != 0) return FileDescriptor::os_error();
  const std::string stamp = local_stamp();
  for (int n = 1; n <= kNameTries; ++n) {
    const std::string path = folder + spare_name(file_name, stamp, n);
    const int placed = copy.place(path, false);
    if (placed == 0) return path;
    if (placed != EEXIST) return fail(describe_os_error(placed));
  }
  return fail(describe_os_error(EEXIST));
}

// Opens path for writing, so that a file the user may not write fails with
// the system's own error. Non-blocking only while opening: a pipe without a
// reader fails at once instead of holding the caller.
FileDescriptor open_for_writing(const std::string& path, int flags) {
  FileDescriptor file(
      ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (!file.valid()) return file;
  const int status = ::fcntl(file.get(), F_GETFL);
  if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(file.release());
    errno = error;
  }
  return file;
}

bool is_symbolic_link(const std::string& path) {
  struct stat named {};
  return ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
}

// The rest of replace_file_contents, once the file at path is open.
Result<void> replace_opened(FileDescriptor& file, const std::string& path,
                            std::span<const std::uint8_t> bytes, const WriteAll& write_all,
                            const SpareCopy* spare) {
  if (!file.valid()) return FileDescriptor::os_error();
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return FileDescriptor::os_error();
  // Devices and pipes are written as they are, with nothing to sync.
  if (!S_ISREG(opened.st_mode)) {
    if (auto written = write_all(file.get(), bytes); !written) return written;
    return file.close();
  }
  // Another process swapped the name while it was opened.
  const auto name = name_to_replace(path, opened);
  if (!name) return fail(describe_os_error(EBUSY));

  NewSibling sibling;
  auto made = sibling.make(*name, 0600);
  if (made) {
    const Original original{opened, {file.get(), {}}};
    if (auto replaced = write_new_copy(sibling, *name, bytes, write_all, &original); !replaced) {
      return replaced;
    }
    return file.close();
  }
  if (!spare) return made;
  auto copy = keep_spare_copy(*name, opened, *spare);
  if (!copy) return copy.error();
  if (spare->kept) spare->kept(copy.value());
  return write_in_place(file, bytes, write_all);
}

}  // namespace

Result<void> write_all_to_fd(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileDescriptor::os_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> replace_file_contents(const std::string& path, std::span<const std::uint8_t> bytes,
                                   const WriteAll& write_all, const SpareCopy* spare) {
  FileDescriptor file = open_for_writing(path, 0);
  if (file.valid() || errno != ENOENT) return replace_opened(file, path, bytes, write_all, spare);
  if (is_symbolic_link(path)) {
    // A link that leads nowhere yet: its target is made where it points.
    FileDescriptor target = open_for_writing(path, O_CREAT);
    return replace_opened(target, path, bytes, write_all, spare);
  }
  NewSibling sibling;
  if (auto made = sibling.make(path, 0666); !made) return made;
  return write_new_copy(sibling, path, bytes, write_all, nullptr);
}

Result<void> replace_file_by_rename(const std::string& path, std::span<const std::uint8_t> bytes,
                                    const WriteAll& write_all) {
  Original original{{}, {-1, path}};
  if (::lstat(path.c_str(), &original.status) != 0) return FileDescriptor::os_error();
  NewSibling sibling;
  if (auto made = sibling.make(path, 0600); !made) return made;
  return write_new_copy(sibling, path, bytes, write_all, &original);
}

void remove_leftover_copies(const std::string& path) {
  const std::string prefix = "." + file_name_of(path) + std::string(kSiblingMark);
  std::error_code error;
  std::filesystem::directory_iterator folder(folder_of(path), error);
  for (; !error && folder != std::filesystem::directory_iterator(); folder.increment(error)) {
    const std::string name = folder->path().filename().string();
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kSiblingSuffix ||
        name.find_first_not_of(kSuffixLetters, prefix.size()) != std::string::npos) {
      continue;
    }
    const std::string leftover = folder->path().string();
    FileDescriptor file(
        ::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    struct stat named {};
    // A copy being written is locked by its writer; a lock taken here keeps
    // the name from being reused until it is gone.
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != ::geteuid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::lstat(leftover.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
        named.st_dev != opened.st_dev) {
      continue;
    }
    ::unlink(leftover.c_str());
  }
}

}  // namespace shell
