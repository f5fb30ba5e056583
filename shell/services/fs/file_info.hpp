#pragma once

#include <sys/stat.h>

#include "shell/core/ipc/json.hpp"

namespace shell {

// What stat, lstat and fstat answer the page: the kind, size, times in
// milliseconds since the epoch (null where the system keeps none), and the
// system's own numbers.
Json file_info_json(const struct stat& info);

}  // namespace shell
