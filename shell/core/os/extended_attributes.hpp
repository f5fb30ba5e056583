#pragma once

#include <string>

#include "shell/core/result.hpp"

namespace shell {

// A file whose extended attributes are read: the open file fd, or where fd
// is negative the one that path names, not followed if it is a link.
struct AttributeSource {
  int fd = -1;
  std::string path;
};

// Gives the open file `to` exactly the extended attributes of `from`, its
// POSIX access list among them: each one it lacks or holds with another
// value is set, and each one `from` does not have (a list handed down by the
// folder, say) is taken off, so that the copy lets no one do more than the
// original did. A file system without extended attributes has none to give.
// The first one that cannot be given or taken off fails the whole:
// "Cannot carry the extended attribute NAME over to the new copy: ..." or
// "Cannot take the extended attribute NAME off the new copy: ...", with the
// system's description.
Result<void> copy_extended_attributes(const AttributeSource& from, int to);

}  // namespace shell
