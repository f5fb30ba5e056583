#include "shell/core/os/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "shell/core/os/file_descriptor.hpp"
#include "shell/core/os/os_error.hpp"

namespace shell {
namespace {

// Devices and pipes have nothing to sync; for a regular file a failed sync
// is a failed write.
Result<void> write_and_sync(FileDescriptor& file, std::span<const std::uint8_t> bytes,
                            const WriteAll& write_all, bool regular) {
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (regular && ::fsync(file.get()) != 0) return FileDescriptor::os_error();
  return file.close();
}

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
// is not the very file that was opened, or when it is not a plain file with
// one link and something to keep.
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
  if (!S_ISREG(named.st_mode) || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino ||
      opened.st_nlink != 1 || opened.st_size == 0) {
    return std::nullopt;
  }
  return name;
}

std::string temporary_template(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".XXXXXX";
}

enum class Outcome { Done, Failed, WriteInPlace };

// Writes through a temporary sibling; WriteInPlace when no sibling that keeps
// the file's owner can be made, with the reason in error.
Outcome replace_through_sibling(const std::string& path, const struct stat& original,
                                std::span<const std::uint8_t> bytes, const WriteAll& write_all,
                                Error& error) {
  std::string temporary = temporary_template(path);
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file.valid()) {
    error = FileDescriptor::os_error();
    return Outcome::WriteInPlace;
  }
  auto give_up = [&] {
    error = FileDescriptor::os_error();
    ::unlink(temporary.c_str());
    return Outcome::WriteInPlace;
  };
  if ((original.st_uid != ::geteuid() || original.st_gid != ::getegid()) &&
      ::fchown(file.get(), original.st_uid, original.st_gid) != 0) {
    return give_up();
  }
  if (::fchmod(file.get(), original.st_mode & 07777) != 0) return give_up();

  auto written = write_and_sync(file, bytes, write_all, true);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = FileDescriptor::os_error();
  }
  if (!written) {
    ::unlink(temporary.c_str());
    error = written.error();
    return Outcome::Failed;
  }
  return Outcome::Done;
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
                                   const WriteAll& write_all) {
  // Non-blocking only while opening: a pipe without a reader fails at once
  // instead of holding the event loop.
  FileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (!file.valid()) return FileDescriptor::os_error();
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return FileDescriptor::os_error();
  }
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return FileDescriptor::os_error();
  const bool regular = S_ISREG(opened.st_mode);

  if (const auto name = name_to_replace(path, opened)) {
    Error error;
    switch (replace_through_sibling(*name, opened, bytes, write_all, error)) {
      case Outcome::Done:
        return file.close();
      case Outcome::Failed:
        return error;
      case Outcome::WriteInPlace:
        break;
    }
  }
  if (regular) return write_in_place(file, bytes, write_all);
  return write_and_sync(file, bytes, write_all, false);
}

Result<void> replace_file_by_rename(const std::string& path, std::span<const std::uint8_t> bytes,
                                    const WriteAll& write_all) {
  struct stat original {};
  if (::lstat(path.c_str(), &original) != 0) return FileDescriptor::os_error();
  Error error;
  if (replace_through_sibling(path, original, bytes, write_all, error) != Outcome::Done) {
    return error;
  }
  // The rename is done and the data synced; syncing the folder makes the new
  // name last, and its failure changes nothing that could be undone.
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) ::fsync(directory.get());
  return {};
}

}  // namespace shell
