/*
 * Turns a struct stat into the JSON object the page receives, with times in milliseconds and
 * fields Linux keeps no value for set to null.
 */
#include "shell/services/fs/file_info.hpp"

namespace shell {
namespace {

// tv_sec 2 and tv_nsec 345'678'901 give 2000 + 345 = 2345; nanoseconds below a millisecond are
// dropped.
Json milliseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

}  // namespace

// readonly is true only when no write bit is set for owner, group or others, whoever the caller
// is.
Json file_info_json(const struct stat& info) {
  return {
      {"isFile", S_ISREG(info.st_mode)},
      {"isDirectory", S_ISDIR(info.st_mode)},
      {"isSymlink", S_ISLNK(info.st_mode)},
      {"size", static_cast<std::uint64_t>(info.st_size)},
      {"mtime", milliseconds(info.st_mtim)},
      {"atime", milliseconds(info.st_atim)},
      // Linux's stat keeps no creation time.
      {"birthtime", nullptr},
      {"readonly", (info.st_mode & 0222) == 0},
      {"fileAttributes", nullptr},
      {"dev", static_cast<std::uint64_t>(info.st_dev)},
      {"ino", static_cast<std::uint64_t>(info.st_ino)},
      {"mode", static_cast<std::uint32_t>(info.st_mode)},
      {"nlink", static_cast<std::uint64_t>(info.st_nlink)},
      {"uid", static_cast<std::uint32_t>(info.st_uid)},
      {"gid", static_cast<std::uint32_t>(info.st_gid)},
      {"rdev", static_cast<std::uint64_t>(info.st_rdev)},
      {"blksize", static_cast<std::uint64_t>(info.st_blksize)},
      {"blocks", static_cast<std::uint64_t>(info.st_blocks)},
  };
}

}  // namespace shell
