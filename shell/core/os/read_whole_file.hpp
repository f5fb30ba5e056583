#pragma once

#include <cstddef>
#include <string>

#include "shell/core/result.hpp"

namespace shell {

// What a read of anything but a regular file or a folder fails with: a pipe
// may never end, a device such as /dev/zero never does.
inline constexpr const char* kNotARegularFile = "not a regular file";

// The most bytes one read of a whole file holds in memory: far above any
// show file, far below what a sparse file can claim to hold.
inline constexpr std::size_t kReadLimit = std::size_t{512} << 20;
inline constexpr const char* kFileTooLarge =
    "the file is larger than 512 MiB, the most that one read may hold";
// The most bytes one piece of a read that goes on piece by piece holds: what
// one read of an open file answers, one line of a file read line by line.
inline constexpr std::size_t kPieceLimit = std::size_t{64} << 20;

// All the bytes of the regular file at path, or the system's description of
// why not ("... (os error N)", a folder "Is a directory (os error 21)");
// error_number, when given, receives N. Anything else that is no regular file
// fails with kNotARegularFile at once, error_number 0; a file of more than
// kReadLimit bytes with kFileTooLarge, error_number EFBIG, before anything is
// held.
Result<std::string> read_whole_file(const std::string& path, int* error_number = nullptr);

// The same for a file already open for reading, from its current position.
// A file opened without blocking is read blocking.
Result<std::string> read_whole_open_file(int fd, int* error_number = nullptr);

}  // namespace shell
