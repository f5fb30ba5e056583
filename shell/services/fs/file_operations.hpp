#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "shell/core/ipc/json.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/result.hpp"
#include "shell/services/fs/scoped_path.hpp"

namespace shell {

// The file-system commands that act on paths, on paths already resolved and
// checked as written; each reaches what it works on through the scope again
// (ScopedPath). Each failure names the path and the system's error. They
// block; callers keep them off the event loop.

// False for nothing there (or a path through something that is no folder).
Result<bool> path_exists(const ScopedPath& path);

// An existing folder is a failure unless recursive, which also makes the
// missing folders above it.
Result<void> make_directory(const ScopedPath& path, bool recursive);

// The folder's entries in the order the system lists them, each {"name",
// "isDirectory", "isFile", "isSymlink"}; a link is described as itself.
Result<Json> list_directory(const ScopedPath& path);

// Refused with kFileTooLarge past kReadLimit.
Result<Bytes> read_file_bytes(const ScopedPath& path);

// A file, or a folder that is empty unless recursive.
Result<void> remove_path(const ScopedPath& path, bool recursive);

Result<void> rename_path(const ScopedPath& from, const ScopedPath& to);

// The destination is written like any write of a whole file; a source of
// more than kReadLimit bytes is refused.
Result<void> copy_file(const ScopedPath& from, const ScopedPath& to);

// stat, or lstat when links are not followed.
Result<Json> file_info(const ScopedPath& path, bool follow_links);

Result<void> truncate_path(const ScopedPath& path, std::uint64_t length);

struct WholeWriteMode {
  bool append = false;
  bool create = true;       // false: the file must exist
  bool create_new = false;  // the file must not exist
};

// The whole content replaced by a new file renamed over the old name, so a
// write that fails part-way keeps the old content and a link swapped in
// meanwhile is replaced, never followed; a pipe or a device is written as
// it is. Appending writes at the end instead. A new file is never made
// through a link.
Result<void> write_file(const ScopedPath& path, std::span<const std::uint8_t> bytes,
                        const WholeWriteMode& options);

}  // namespace shell
