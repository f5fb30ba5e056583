#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/acl/permission_scope.hpp"
#include "shell/core/identity.hpp"
#include "shell/core/os/base_folders.hpp"
#include "shell/core/result.hpp"

namespace shell {

// The path a file-system call names: a file URL is taken as its path, a
// relative path is joined to base when there is one, and the result is made
// lexically normal. The operation then runs on exactly the path that was
// checked.
Result<std::string> resolve_fs_path(std::string_view path, std::optional<BaseFolder> base,
                                    const Identity& identity);

// Refuses, with "forbidden path: " + path, a normal absolute path that the
// scope does not allow: no deny entry may match it and an allow entry must,
// both as it is written and with its links resolved, so neither ".." nor a
// link inside an allowed folder leads out of it. A first check: what the
// path leads to when it is opened is checked again then (ScopedPath), as
// links can change in between.
Result<void> check_fs_path(const std::string& path, const PermissionScope& scope,
                           const Identity& identity);

// Whether the scope admits a path with no links in it, as written or as it
// is written through a linked base folder.
bool fs_scope_admits_real(const std::string& real, const PermissionScope& scope,
                          const Identity& identity);

}  // namespace shell
