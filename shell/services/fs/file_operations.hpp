#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "shell/core/ipc/invoke.hpp"
#include "shell/core/ipc/json.hpp"
#include "shell/core/result.hpp"

namespace shell {

// The file-system commands that act on paths, on paths already resolved and
// checked. Each failure names the path and the system's error. They block;
// callers keep them off the event loop.

// False for nothing there (or a path through something that is no folder).
Result<bool> path_exists(const std::string& path);

// An existing folder is a failure unless recursive, which also makes the
// missing folders above it.
Result<void> make_directory(const std::string& path, bool recursive);

// The folder's entries in the order the system lists them, each {"name",
// "isDirectory", "isFile", "isSymlink"}; a link is described as itself.
Result<Json> list_directory(const std::string& path);

Result<Bytes> read_file_bytes(const std::string& path);

// A file, or a folder that is empty unless recursive.
Result<void> remove_path(const std::string& path, bool recursive);

Result<void> rename_path(const std::string& from, const std::string& to);

// The destination is written through the careful replacement, like any
// write of a whole file.
Result<void> copy_file(const std::string& from, const std::string& to);

// stat, or lstat when links are not followed.
Result<Json> file_info(const std::string& path, bool follow_links);

Result<void> truncate_path(const std::string& path, std::uint64_t length);

struct WriteOptions {
  bool append = false;
  bool create = true;       // false: the file must exist
  bool create_new = false;  // the file must not exist
};

// The whole content replaced through the careful replacement, so a write that
// fails part-way keeps the old content; appending writes at the end instead.
Result<void> write_file(const std::string& path, std::span<const std::uint8_t> bytes,
                        const WriteOptions& options);

}  // namespace shell
