#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/acl/permission_scope.hpp"
#include "shell/core/identity.hpp"
#include "shell/core/result.hpp"

namespace shell {

// The lexically normal form of an absolute path: no ".", no "..", no empty
// or trailing "/" (the root stays "/"). Nothing for a relative path. Links
// are not followed: the page has no way to make one.
std::optional<std::string> normalize_absolute_path(std::string_view path);

// Whether the scope's {"path": glob} entries admit the path: no deny entry
// matches it and an allow entry does. The path is normalised first, so ".."
// cannot climb out of an allowed folder. In a glob, "$" + a base folder name
// in capitals at the start ("$APPLOCALDATA") is that folder; "*", "?" and
// "[...]" match within one path component and a "**" component matches any
// number of components. A relative path, or one holding NUL, is never admitted; a deny entry that
// cannot be read or resolved refuses every path. The scope's path sets count as
// entries of the globs that match their paths alone.
bool path_scope_allows(const PermissionScope& scope, std::string_view path,
                       const Identity& identity);

// The folders from which the allow entries that admit the path start: each
// such entry's leading components that hold no wildcard ("/" when the first
// has one), longest first. None when the scope does not admit the path.
std::vector<std::string> path_scope_roots(const PermissionScope& scope, std::string_view path,
                                          const Identity& identity);

// The leading components of an absolute glob that hold no wildcard, as the
// path they name, and where the rest of the glob starts in it (its size when
// nothing is left).
struct GlobFixedPart {
  std::string folder;
  std::size_t rest;
};
GlobFixedPart glob_fixed_part(std::string_view glob);

// An absolute path as a glob that matches only that path, e.g. for a file
// added to a scope at run time.
std::string escape_path_glob(std::string_view path);

// The text of a glob with its escapes undone: for a glob without wildcards,
// the path it matches.
std::string unescape_path_glob(std::string_view glob);

// The refusal of a file-system call outside the scopes.
Error forbidden_path(std::string_view path);

}  // namespace shell
