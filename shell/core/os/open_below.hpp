#pragma once

#include <sys/types.h>

#include <string>

namespace shell {

// Opens the relative path rest (normal: no ".", no "..", no empty component)
// below the open folder, as openat(2) would, except that nothing outside the
// folder is ever reached: a link that would lead out of it fails with EXDEV.
// Uses openat2(2) with RESOLVE_BENEATH, which follows links that stay inside;
// where the kernel has no openat2, open_below_by_walk. The descriptor, or -1
// with errno set.
int open_below(int folder, const std::string& rest, int flags, mode_t mode);

// The same one component at a time with O_NOFOLLOW: no link is followed at
// all, and any link on the way fails with EXDEV.
int open_below_by_walk(int folder, const std::string& rest, int flags, mode_t mode);

}  // namespace shell
