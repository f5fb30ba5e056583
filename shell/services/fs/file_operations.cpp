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

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<void> append_to_file(const std::string& path, std::span<const std::uint8_t> bytes,
                            bool create) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0), 0666);
  if (fd < 0) return path_failure("write file", path, errno);
  auto written = write_all_to_fd(fd, bytes);
  if (written && ::fsync(fd) != 0 && errno != EINVAL) written = fail(describe_os_error(errno));
  if (::close(fd) != 0 && written && errno != EINTR) written = fail(describe_os_error(errno));
  if (!written) return path_failure("write file", path, written.error());
  return {};
}

}  // namespace

Result<bool> path_exists(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return path_failure("check existence of", path, errno);
}

Result<void> make_directory(const std::string& path, bool recursive) {
  if (!recursive) {
    if (::mkdir(path.c_str(), 0777) != 0) return path_failure("create folder", path, errno);
    return {};
  }
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return path_failure("create folder", path, error.value());
  // create_directories is content with a file in the way.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return path_failure("create folder", path, errno);
  if (!S_ISDIR(info.st_mode)) return path_failure("create folder", path, EEXIST);
  return {};
}

Result<Json> list_directory(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
  if (!folder) return path_failure("read folder", path, errno);
  Json entries = Json::array();
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (!entry) {
      if (errno != 0) return path_failure("read folder", path, errno);
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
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

Result<Bytes> read_file_bytes(const std::string& path) {
  auto text = read_whole_file(path);
  if (!text) return path_failure("read file", path, text.error());
  return Bytes(text.value().begin(), text.value().end());
}

Result<void> remove_path(const std::string& path, bool recursive) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return path_failure("remove", path, errno);
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(path.c_str()) != 0) return path_failure("remove", path, errno);
    return {};
  }
  if (recursive) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) return path_failure("remove", path, error.value());
    return {};
  }
  if (::rmdir(path.c_str()) != 0) return path_failure("remove", path, errno);
  return {};
}

Result<void> rename_path(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return path_failure("rename", from + " to " + to, errno);
  return {};
}

Result<void> copy_file(const std::string& from, const std::string& to) {
  auto content = read_whole_file(from);
  if (!content) return path_failure("copy", from + " to " + to, content.error());
  if (auto written = replace_file_contents(to, as_bytes(content.value())); !written) {
    return path_failure("copy", from + " to " + to, written.error());
  }
  return {};
}

Result<Json> file_info(const std::string& path, bool follow_links) {
  struct stat info {};
  const int status = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (status != 0) return path_failure("get information about", path, errno);
  return file_info_json(info);
}

Result<void> truncate_path(const std::string& path, std::uint64_t length) {
  if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) {
    return path_failure("truncate", path, errno);
  }
  return {};
}

Result<void> write_file(const std::string& path, std::span<const std::uint8_t> bytes,
                        const WriteOptions& options) {
  if (options.create_new) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return path_failure("write file", path, errno);
    ::close(fd);
  } else if (!options.create) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return path_failure("write file", path, errno);
  }
  if (options.append) return append_to_file(path, bytes, options.create);
  if (auto written = replace_file_contents(path, bytes); !written) {
    return path_failure("write file", path, written.error());
  }
  return {};
}

}  // namespace shell
