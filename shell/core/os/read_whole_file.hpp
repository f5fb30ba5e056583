#pragma once

#include <string>

#include "shell/core/result.hpp"

namespace shell {

// What a read of anything but a regular file or a folder fails with: a pipe
// may never end, a device such as /dev/zero never does.
inline constexpr const char* kNotARegularFile = "not a regular file";

// All the bytes of the regular file at path, or the system's description of
// why not ("... (os error N)", a folder "Is a directory (os error 21)");
// error_number, when given, receives N. Anything else that is no regular file
// fails with kNotARegularFile at once, error_number 0.
Result<std::string> read_whole_file(const std::string& path, int* error_number = nullptr);

}  // namespace shell
