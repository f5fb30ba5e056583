/*
 * Applies the start-at-login rules to a Registry interface. Enabling writes the command to the Run
 * key and an approval value under StartupApproved; disabling deletes only the Run value; the check
 * reads both. Each call opens the keys afresh under the current user with just the access it
 * needs. Failing to open the Run key fails every call, while failing to open the StartupApproved
 * key fails none.
 */
#include "shell/services/autostart/registry_rules.hpp"

#include <algorithm>

namespace shell {
namespace {

// An approval of 02 followed by zeros: enabled in the system's list of
// programs that start at login.
const std::vector<std::uint8_t> kApprovedEnabled = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

bool is_text(RegistryType type) {
  return type == RegistryType::String || type == RegistryType::ExpandString ||
         type == RegistryType::MultiString;
}

}  // namespace

std::string registry_run_command(const std::string& executable,
                                 const std::vector<std::string>& arguments) {
  // Example: "app.exe" with {"--hidden", "-x"} gives "\"app.exe\" --hidden -x"; with no arguments,
  // the result ends in the space after the closing quote.
  std::string command = "\"" + executable + "\" ";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) command += ' ';
    command += arguments[i];
  }
  return command;
}

Result<void> registry_enable(Registry& registry, const std::string& name,
                             const std::string& command) {
  auto run = registry.open_current_user(std::string(kRunKey), RegistryAccess::SetValue);
  if (!run) return run.error();
  // The Run value is written first, so a failed approval write leaves it in place.
  if (auto written = run.value()->set_string(name, command); !written) return written;
  // The approval key is the system's; when it does not open, it is not made.
  auto approved =
      registry.open_current_user(std::string(kStartupApprovedRunKey), RegistryAccess::SetValue);
  if (!approved) return {};
  return approved.value()->set_binary(name, kApprovedEnabled);
}

Result<void> registry_disable(Registry& registry, const std::string& name) {
  auto run = registry.open_current_user(std::string(kRunKey), RegistryAccess::SetValue);
  if (!run) return run.error();
  return run.value()->delete_value(name);
}

Result<bool> registry_is_enabled(Registry& registry, const std::string& name) {
  auto run = registry.open_current_user(std::string(kRunKey), RegistryAccess::Read);
  if (!run) return run.error();
  auto command = run.value()->get(name);
  // A failed read, a missing value or a non-text value all count as not enabled rather than as an
  // error.
  if (!command || !command.value() || !is_text(command.value()->type)) return false;

  auto approved =
      registry.open_current_user(std::string(kStartupApprovedRunKey), RegistryAccess::Read);
  if (!approved) return true;
  auto approval = approved.value()->get(name);
  if (!approval || !approval.value()) return true;
  const auto& bytes = approval.value()->bytes;
  // A missing key or value, or one shorter than 8 bytes, counts as enabled. Otherwise only the
  // last 8 bytes decide: all zero, as in kApprovedEnabled, means enabled, and any nonzero byte
  // there means off.
  if (bytes.size() < 8) return true;
  return std::all_of(bytes.end() - 8, bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace shell
