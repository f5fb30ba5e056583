/*
 * Moves an unreadable settings file to a free name beside it, trying ".damaged", then
 * ".damaged-2", and so on up to ".damaged-100", so that an earlier copy is never overwritten.
 */
#include "shell/services/store/damaged_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "shell/core/os/os_error.hpp"

namespace shell {
namespace {

constexpr int kMostCopies = 100;

// A rename that never replaces what is there. A file system that cannot
// promise that gets a look first.
bool rename_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // EINVAL means RENAME_NOREPLACE is not available here. Only then is the target looked up with
  // lstat, and a plain rename done if the name is free.
  if (errno != EINVAL) return false;
  struct stat taken {};
  if (::lstat(to.c_str(), &taken) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

Result<std::optional<std::string>> keep_damaged_file(const std::string& path) {
  for (int copy = 1; copy <= kMostCopies; ++copy) {
    const std::string aside =
        path + ".damaged" + (copy == 1 ? std::string() : "-" + std::to_string(copy));
    if (rename_without_replacing(path, aside)) return std::optional<std::string>(aside);
    // ENOENT means the source is gone, which is answered as no file rather than as an error.
    // EEXIST moves on to the next name.
    if (errno == ENOENT) return std::optional<std::string>();
    if (errno != EEXIST) return fail(describe_os_error(errno));
  }
  // All 100 names are taken, which is reported as EEXIST.
  return fail(describe_os_error(EEXIST));
}

}  // namespace shell
