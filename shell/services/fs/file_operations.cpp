/*
 * Carries out the fs service's path commands through descriptors that ScopedPath opens, so each
 * call acts on the file or folder the scope reached rather than walking the path text again. Most
 * commands open the parent with parent() and act on name() relative to it with the *at calls.
 * Reads, writes and truncation open the file itself. A failed open through the scope is reported
 * by path.failure, and a failed system call by path_failure with its errno; both name the action
 * and the path. copy_file reuses write_whole.
 */
#include "shell/services/fs/file_operations.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "shell/core/os/os_error.hpp"
#include "shell/core/os/read_whole_file.hpp"
#include "shell/core/os/replace_file.hpp"
#include "shell/services/fs/file_info.hpp"
#include "shell/services/fs/path_failure.hpp"

namespace shell {
namespace {

// A view of text's bytes, valid only while text lives unchanged.
std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A name in a folder held open: whatever happens to the path above the
// folder meanwhile, this reaches the same folder.
std::string in_folder(const FileDescriptor& folder, const std::string& name) {
  // Folder descriptor 7 and name a.txt give /proc/self/fd/7/a.txt, which is usable only while that
  // descriptor stays open in this process.
  return "/proc/self/fd/" + std::to_string(folder.get()) + "/" + name;
}

// The file was opened non-blocking; clearing the flag makes write_all_to_fd wait on a slow pipe
// instead of failing. An EINVAL from fsync, for files that cannot be synced, is let pass, and the
// close is checked so that its failure is returned.
Result<void> write_open_file(FileDescriptor& file, std::span<const std::uint8_t> bytes, bool sync) {
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return FileDescriptor::os_error();
  }
  if (auto written = write_all_to_fd(file.get(), bytes); !written) return written;
  if (sync && ::fsync(file.get()) != 0 && errno != EINVAL) return FileDescriptor::os_error();
  return file.close();
}

// The whole content of the file there, made anew or replaced; named is what
// a failure names.
Result<void> write_whole(const ScopedPath& path, std::span<const std::uint8_t> bytes,
                         const WholeWriteMode& options, std::string_view action,
                         const std::string& named) {
  // Opened first, so that a file the user may not write fails with the
  // system's own error, and without blocking, for a pipe with no reader.
  const int flags = O_WRONLY | O_NONBLOCK | (options.append ? O_APPEND : 0);
  // With create false a missing file fails; with create_new an existing file fails.
  auto file = path.open_or_create(flags, options.create, options.create_new);
  if (!file.ok()) return path.failure(file, action, named);
  struct stat info {};
  if (::fstat(file.file.get(), &info) != 0) return path_failure(action, named, errno);
  // Appends, pipes and devices are written in place through the open descriptor, and only a
  // regular file is synced.
  if (options.append || !S_ISREG(info.st_mode)) {
    if (auto written = write_open_file(file.file, bytes, S_ISREG(info.st_mode)); !written) {
      return path_failure(action, named, written.error());
    }
    return {};
  }
  std::string name;
  // The replacement is renamed into the folder that holds the opened file, reached through that
  // folder's /proc link.
  auto folder = path.folder_holding(file.file.get(), name);
  if (!folder.ok()) return path.failure(folder, action, named);
  if (auto written = replace_file_by_rename(in_folder(folder.file, name), bytes); !written) {
    return path_failure(action, named, written.error());
  }
  return {};
}

// The folders above path, below the scope's folder through the scope and
// above it as they are named.
Result<void> make_folders_above(const ScopedPath& path) {
  // When the scope gives the folder above as a scoped path, it is made recursively through the
  // scope, level by level; otherwise create_directories makes the plain path.
  if (const auto above = path.folder_in_scope()) return make_directory(*above, true);
  std::error_code error;
  std::filesystem::create_directories(path.folder(), error);
  if (error) return path_failure("create folder", path.path(), error.value());
  return {};
}

}  // namespace

// O_PATH opens without reading, so an unreadable file still counts as existing. ENOENT and ENOTDIR
// mean absent, and any other error fails.
Result<bool> path_exists(const ScopedPath& path) {
  const auto found = path.open(O_PATH);
  if (found.ok()) return true;
  if (found.error == ENOENT || found.error == ENOTDIR) return false;
  return path.failure(found, "check existence of");
}

Result<void> make_directory(const ScopedPath& path, bool recursive) {
  // The folders above are made only when opening the parent fails with ENOENT; the parent is then
  // opened again.
  if (recursive && path.parent().error == ENOENT) {
    if (auto made = make_folders_above(path); !made) return made;
  }
  const auto folder = path.parent();
  if (!folder.ok()) return path.failure(folder, "create folder");
  if (::mkdirat(folder.file.get(), path.name().c_str(), 0777) == 0) return {};
  const int error = errno;
  // An existing folder, but not a file in its place, is made already.
  if (error == EEXIST && recursive && path.open(O_PATH | O_DIRECTORY).ok()) return {};
  return path_failure("create folder", path.path(), error);
}

Result<Json> list_directory(const ScopedPath& path) {
  auto opened = path.open(O_RDONLY | O_DIRECTORY);
  if (!opened.ok()) return path.failure(opened, "read folder");
  // fdopendir takes over the descriptor, so opened releases it only after success; on failure,
  // opened still closes it.
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(opened.file.get()), ::closedir);
  if (!folder) return path_failure("read folder", path.path(), errno);
  opened.file.release();
  Json entries = Json::array();
  while (true) {
    // A null entry means the end only while errno stays 0, so errno is cleared before each
    // readdir.
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (!entry) {
      if (errno != 0) return path_failure("read folder", path.path(), errno);
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    // Some file systems give no type here; fstatat without following links fills it in. A failure,
    // or any other kind of file, leaves all three flags false.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(folder.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(info.st_mode)   ? DT_DIR
               : S_ISREG(info.st_mode) ? DT_REG
               : S_ISLNK(info.st_mode) ? DT_LNK
                                       : DT_UNKNOWN;
      }
    }
    entries.push_back({{"name", name},
                       {"isDirectory", type == DT_DIR},
                       {"isFile", type == DT_REG},
                       {"isSymlink", type == DT_LNK}});
  }
  return entries;
}

Result<Bytes> read_file_bytes(const ScopedPath& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe with no writer.
  const auto file = path.open(O_RDONLY | O_NONBLOCK);
  if (!file.ok()) return path.failure(file, "read file");
  auto text = read_whole_open_file(file.file.get());
  if (!text) return path_failure("read file", path.path(), text.error());
  return Bytes(text.value().begin(), text.value().end());
}

Result<void> remove_path(const ScopedPath& path, bool recursive) {
  const auto folder = path.parent();
  if (!folder.ok()) return path.failure(folder, "remove");
  const int at = folder.file.get();
  const std::string name = path.name();
  struct stat info {};
  // Links are not followed, so a link to a folder is unlinked as a file and never recursed into.
  if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return path_failure("remove", path.path(), errno);
  }
  if (S_ISDIR(info.st_mode) && recursive) {
    std::error_code error;
    std::filesystem::remove_all(in_folder(folder.file, name), error);
    if (error) return path_failure("remove", path.path(), error.value());
    return {};
  }
  // Without recursive, AT_REMOVEDIR removes only an empty folder; a folder with entries fails with
  // the system's error.
  if (::unlinkat(at, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    return path_failure("remove", path.path(), errno);
  }
  return {};
}

Result<void> rename_path(const ScopedPath& from, const ScopedPath& to) {
  const std::string both = from.path() + " to " + to.path();
  const auto from_folder = from.parent();
  if (!from_folder.ok()) return from.failure(from_folder, "rename", both);
  const auto to_folder = to.parent();
  if (!to_folder.ok()) return to.failure(to_folder, "rename", both);
  if (::renameat(from_folder.file.get(), from.name().c_str(), to_folder.file.get(),
                 to.name().c_str()) != 0) {
    return path_failure("rename", both, errno);
  }
  return {};
}

Result<void> copy_file(const ScopedPath& from, const ScopedPath& to) {
  const std::string both = from.path() + " to " + to.path();
  const auto source = from.open(O_RDONLY | O_NONBLOCK);
  if (!source.ok()) return from.failure(source, "copy", both);
  auto content = read_whole_open_file(source.file.get());
  if (!content) return path_failure("copy", both, content.error());
  // The default WholeWriteMode creates the destination if it is missing and replaces it whole.
  return write_whole(to, as_bytes(content.value()), WholeWriteMode{}, "copy", both);
}

Result<Json> file_info(const ScopedPath& path, bool follow_links) {
  struct stat info {};
  // Following links stats the opened target; otherwise fstatat on the parent describes a link as
  // itself.
  const auto reached = follow_links ? path.open(O_PATH) : path.parent();
  if (!reached.ok()) return path.failure(reached, "get information about");
  const int status =
      follow_links ? ::fstat(reached.file.get(), &info)
                   : ::fstatat(reached.file.get(), path.name().c_str(), &info, AT_SYMLINK_NOFOLLOW);
  if (status != 0) return path_failure("get information about", path.path(), errno);
  return file_info_json(info);
}

Result<void> truncate_path(const ScopedPath& path, std::uint64_t length) {
  const auto file = path.open(O_WRONLY | O_NONBLOCK);
  if (!file.ok()) return path.failure(file, "truncate");
  if (::ftruncate(file.file.get(), static_cast<off_t>(length)) != 0) {
    return path_failure("truncate", path.path(), errno);
  }
  return {};
}

Result<void> write_file(const ScopedPath& path, std::span<const std::uint8_t> bytes,
                        const WholeWriteMode& options) {
  return write_whole(path, bytes, options, "write file", path.path());
}

}  // namespace shell
