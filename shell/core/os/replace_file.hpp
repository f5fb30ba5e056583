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

// Where a whole copy of a file's old content goes before the file is written
// over in place; kept tells where the copy is, before the first byte changes.
struct SpareCopy {
  std::string folder;  // made when missing
  std::function<void(const std::string& copy)> kept;
};

// Replaces the whole content of the file at path (created when missing, in an
// existing folder only), so that a failure, or the process killed at any
// moment, leaves either the previous content or the new.
//
// The file is opened for writing first, so a file the user may not write
// still fails with the system's own error. A regular file is replaced by a new
// file beside it, which is written whole, takes its extended attributes (its
// access list among them), its mode and, where the user may give it, its
// owner and group, is synced, and is then renamed over it; for a symbolic
// link that is the file the link leads to, and the link stays. An attribute
// the new file cannot be given fails the write with the file as it was (see
// copy_extended_attributes), so that the new file never lets anyone do more.
// What a killed replacement left beside the file goes first (see
// remove_leftover_copies).
// Other names of a file with several links keep the old content. A missing
// file appears under its name only once whole and synced. Where the folder
// takes no new file, the file is written over in place only with a spare:
// once a whole copy of the old content is in spare->folder, and with the new
// size claimed on disk before the first byte changes, so that a full disk
// fails the write with the old content whole. Devices and pipes are written
// directly. Failures are the system's description, "... (os error N)".
//
// write_all is the seam through which tests make a write fail part-way.
Result<void> replace_file_contents(const std::string& path, std::span<const std::uint8_t> bytes,
                                   const WriteAll& write_all = write_all_to_fd,
                                   const SpareCopy* spare = nullptr);

// Replaces the file at path without ever opening it: a hidden temporary file
// beside it is written whole, takes its extended attributes, mode and owner
// as above, is synced, and is renamed over it. So a file that is running (an
// executable) can be replaced, and any failure, the system's description,
// leaves the file as it was.
Result<void> replace_file_by_rename(const std::string& path, std::span<const std::uint8_t> bytes,
                                    const WriteAll& write_all = write_all_to_fd);

// Removes what a killed process left of its new copies of the file at path:
// the hidden siblings that only the replacements above name, that belong to
// this user and that no writer holds any more (a writer holds its copy locked
// from its making until it has the file's name). Anything else stays.
void remove_leftover_copies(const std::string& path);

}  // namespace shell
