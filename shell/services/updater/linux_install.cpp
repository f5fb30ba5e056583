/*
 * Accepts an update package only when it begins with the ELF magic, then replaces the executable
 * with it by rename.
 */
#include "shell/services/updater/linux_install.hpp"

#include <algorithm>
#include <array>

namespace shell {

Result<void> install_linux_executable(std::span<const std::uint8_t> package,
                                      const std::string& executable_path,
                                      const WriteAll& write_all) {
  static constexpr std::array<std::uint8_t, 4> kElfMagic = {0x7F, 'E', 'L', 'F'};
  // Size is tested first so std::equal never reads past a package shorter than four bytes.
  if (package.size() < kElfMagic.size() ||
      !std::equal(kElfMagic.begin(), kElfMagic.end(), package.begin())) {
    return fail("invalid updater binary format");
  }
  return replace_file_by_rename(executable_path, package, write_all);
}

}  // namespace shell
