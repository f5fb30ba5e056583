#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.hpp"
#include "shell/services/updater/windows_install_rules.hpp"

namespace shell {

// What the Windows shell is asked to open once the installer is on disk.
struct InstallerLaunch {
  std::string file;
  std::vector<std::string> arguments;
};

struct WindowsInstallRequest {
  std::string package_name;  // "brevindel-connector"
  std::string version;       // the new version, as validated
  std::filesystem::path temp_folder;
  std::string folder_suffix;  // six random letters and digits
  InstallMode mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
  std::vector<std::string> own_arguments;  // the program's, without its path
  std::optional<std::string> system_root;
};

// Puts a verified package into a fresh update folder in the temporary folder
// (an installer written as it is, a zip extracted with the plugin archives'
// safety rules) and answers what to start. The folder stays in place.
Result<InstallerLaunch> prepare_windows_install(std::span<const std::uint8_t> package,
                                                const WindowsInstallRequest& request);

}  // namespace shell
