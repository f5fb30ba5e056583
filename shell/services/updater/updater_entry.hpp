#pragma once

#include <string>
#include <vector>

#include "shell/core/acl/url.hpp"
#include "shell/core/ipc/json.hpp"
#include "shell/core/result.hpp"
#include "shell/services/updater/windows_install_rules.hpp"

namespace shell {

// The "updater" entry of the compiled-in configuration.
struct UpdaterEntry {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the minisign public-key file
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
  bool dangerous_insecure_transport = false;
};

// Reads the entry; nullptr (no entry) gives no endpoints and no key.
Result<UpdaterEntry> read_updater_entry(const Json* settings);

// The endpoints as URLs: none, or one that is not https (unless insecure
// transport is allowed), refuses the check.
Result<std::vector<Url>> updater_endpoints(const UpdaterEntry& config);

}  // namespace shell
