#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "shell/core/os/replace_file.hpp"
#include "shell/core/result.hpp"

namespace shell {

// On Linux a package is the program's new executable, an ELF file (anything
// else is "invalid updater binary format"). It takes the place of the
// executable at executable_path by a careful replacement in the same folder,
// the mode kept; a failure leaves the old one as it was.
Result<void> install_linux_executable(std::span<const std::uint8_t> package,
                                      const std::string& executable_path,
                                      const WriteAll& write_all = write_all_to_fd);

}  // namespace shell
