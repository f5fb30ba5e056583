#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "shell/core/result.hpp"

namespace shell {

// Writes all the bytes to an open file; the system's description on failure.
using WriteAll = std::function<Result<void>(int fd, std::span<const std::uint8_t> bytes)>;

Result<void> write_all_to_fd(int fd, std::span<const std::uint8_t> bytes);

// Replaces the whole content of the file at path (created when missing, in an
// existing folder only), so that a write that fails part-way leaves the
// previous content as it was.
//
// The file is opened for writing first, so a file the user may not write
// still fails with the system's own error. A regular file with one link and
// some content is replaced through a hidden temporary file beside it, which
// takes the file's mode and owner, is written whole and synced, and is then
// renamed over it; for a symbolic link that is the file the link leads to,
// and the link stays. Anything else (a new or empty file, a file with several
// links, a folder where no temporary file can be made) is written in place,
// the new size claimed on disk before the first byte changes, so that a full
// disk fails the write with the old content whole. A failed sync is a failed
// write. Failures are the system's description, "... (os error N)".
//
// write_all is the seam through which tests make a write fail part-way.
Result<void> replace_file_contents(const std::string& path, std::span<const std::uint8_t> bytes,
                                   const WriteAll& write_all = write_all_to_fd);

// Replaces the file at path without ever opening it: a hidden temporary file
// beside it takes its mode and owner, is written whole and synced, and is
// renamed over it. So a file that is running (an executable) can be replaced,
// and any failure, the system's description, leaves the file as it was.
Result<void> replace_file_by_rename(const std::string& path, std::span<const std::uint8_t> bytes,
                                    const WriteAll& write_all = write_all_to_fd);

}  // namespace shell
