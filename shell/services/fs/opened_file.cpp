/*
 * Opens a scope-checked path as a handle and serves reads, writes, seeks, stat and truncation on
 * its descriptor, each under the handle's mutex. open turns the access options into open(2) flags,
 * reaches or creates the file through ScopedPath, and only then empties it. From then on the
 * descriptor belongs to the OpenedFile until its destructor closes it.
 */
#include "shell/services/fs/opened_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "shell/core/os/read_whole_file.hpp"
#include "shell/core/os/replace_file.hpp"
#include "shell/services/fs/file_info.hpp"
#include "shell/services/fs/path_failure.hpp"

namespace shell {

Result<std::shared_ptr<OpenedFile>> OpenedFile::open(const ScopedPath& path,
                                                     const HandleAccess& options) {
  const bool writes = options.write || options.append;
  // Creating or emptying a file that is only read makes no sense; the system
  // would silently do it.
  if (!writes && (options.truncate || options.create || options.create_new)) {
    return path_failure("open", path.path(), EINVAL);
  }
  // Read together with write or append gives O_RDWR, write or append alone gives O_WRONLY, and
  // anything else gives O_RDONLY; append also sets O_APPEND.
  int flags = options.read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  if (options.append) flags |= O_APPEND;
  auto file = path.open_or_create(flags, options.create, options.create_new);
  if (!file.ok()) return path.failure(file, "open");
  // Emptied only once the file is known to be the one the scope admits; as
  // with O_TRUNC, a pipe or a device is left as it is.
  struct stat info {};
  if (options.truncate && (::fstat(file.file.get(), &info) != 0 ||
                           (S_ISREG(info.st_mode) && ::ftruncate(file.file.get(), 0) != 0))) {
    return path_failure("open", path.path(), errno);
  }
  // The descriptor is released from its FileDescriptor so that only the destructor closes it.
  return std::shared_ptr<OpenedFile>(new OpenedFile(file.file.release(), path.path()));
}

OpenedFile::~OpenedFile() { ::close(fd_); }

Result<Bytes> OpenedFile::read(std::uint64_t length) {
  // The buffer grows with what arrives: the page's length is only a ceiling.
  constexpr std::uint64_t kChunk = 1 << 20;
  // A request of 3 MiB, for example, is met in steps of at most 1 MiB, and a request over
  // kPieceLimit stops at kPieceLimit.
  length = std::min<std::uint64_t>(length, kPieceLimit);
  std::lock_guard lock(mutex_);
  Bytes bytes;
  while (bytes.size() < length) {
    const std::size_t filled = bytes.size();
    bytes.resize(filled + static_cast<std::size_t>(std::min(kChunk, length - filled)));
    const ssize_t n = ::read(fd_, bytes.data() + filled, bytes.size() - filled);
    // Shrunk to what was actually read, so a short or failed read leaves no unfilled bytes; after
    // a short read the loop goes on until length is reached or the file ends.
    bytes.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return path_failure("read file", path_, errno);
    if (n == 0) break;
  }
  return bytes;
}

Result<std::uint64_t> OpenedFile::write(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (auto written = write_all_to_fd(fd_, bytes); !written) {
    return path_failure("write file", path_, written.error());
  }
  return bytes.size();
}

Result<std::uint64_t> OpenedFile::seek(std::int64_t offset, std::uint64_t whence) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // Checked before kWhence is indexed, so only 0, 1 and 2 reach lseek.
  if (whence > 2) return path_failure("seek in", path_, EINVAL);
  std::lock_guard lock(mutex_);
  const off_t position = ::lseek(fd_, static_cast<off_t>(offset), kWhence[whence]);
  if (position < 0) return path_failure("seek in", path_, errno);
  return static_cast<std::uint64_t>(position);
}

Result<Json> OpenedFile::stat() {
  std::lock_guard lock(mutex_);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return path_failure("get information about", path_, errno);
  return file_info_json(info);
}

Result<void> OpenedFile::truncate(std::uint64_t length) {
  std::lock_guard lock(mutex_);
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    return path_failure("truncate", path_, errno);
  }
  return {};
}

}  // namespace shell
