#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/acl/permission_scope.hpp"
#include "shell/core/identity.hpp"
#include "shell/core/os/file_descriptor.hpp"
#include "shell/core/result.hpp"

namespace shell {

// A path that the scope admits as written, reached so that what is opened is
// admitted as well. Below the folder of the scope entry that admits the path,
// it is opened without following a link out of that folder; what is opened
// is checked once more by the place it really has. Where that cannot be (an
// absolute link, a file granted by its own name such as a pick in the file
// dialog) it is first reached only as a place, checked, and then that very
// object is opened. So a link made, or swapped in, between the check of the
// path and the open leads nowhere, and nothing is ever made through a link.
class ScopedPath {
 public:
  ScopedPath(std::string path, const PermissionScope& scope, const Identity& identity);

  // An open descriptor, or the reason there is none.
  struct Reached {
    FileDescriptor file{-1};
    int error = 0;  // the system's error number, or kLedOut
    bool ok() const { return file.valid(); }
  };
  // The path leads out of the scope.
  static constexpr int kLedOut = -1;

  // Something that exists there; flags as for open(2), without O_CREAT and
  // O_TRUNC.
  Reached open(int flags) const;
  // A new file there, never made through a link nor over anything in the way.
  Reached create(int flags) const;
  // What is there, or else a new file when create (or only a new file when
  // create_new). A name taken by a link that leads nowhere fails with ELOOP.
  Reached open_or_create(int flags, bool create, bool create_new) const;
  // The folder that holds the path's last component, opened with O_PATH, for
  // work on that entry itself (lstat, unlink, rename, mkdir).
  Reached parent() const;
  // The folder that holds the open file now, opened with O_PATH and checked
  // like parent(); name receives the file's name in it. Where a new copy of
  // the file goes.
  Reached folder_holding(int fd, std::string& name) const;

  const std::string& path() const { return path_; }
  // The last component; empty for "/".
  std::string name() const;
  // The path of the folder that holds it, and that path as a ScopedPath when
  // the scope admits it.
  std::string folder() const;
  std::optional<ScopedPath> folder_in_scope() const;

  // "forbidden path: " + the path for kLedOut, otherwise "failed to " + action
  // + " " + named (the path when empty) + ": " + the system's error.
  Error failure(const Reached& reached, std::string_view action, std::string_view named = {}) const;

 private:
  // target (the path or its folder) opened with flags, checked with below
  // (empty, or the path's last component) joined to where it really is.
  Reached reach(const std::string& target, int flags, const std::string& below) const;
  bool admits(int fd, const std::string& below) const;

  std::string path_;
  const PermissionScope& scope_;
  const Identity& identity_;
};

// The folder that holds the open file now, wherever that is, opened with
// O_PATH; name receives the file's name in it.
ScopedPath::Reached folder_holding_file(int fd, std::string& name);

}  // namespace shell
