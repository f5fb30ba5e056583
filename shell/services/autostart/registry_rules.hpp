#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.hpp"

namespace shell {

// The start-at-login registration as the Windows registry holds it, over a
// small interface so the rules are tested here and a Windows backend only
// binds it. Failures carry the system's text + " (os error N)".

enum class RegistryAccess { Read, SetValue };
enum class RegistryType { String, ExpandString, MultiString, Binary, Other };

struct RegistryValue {
  RegistryType type = RegistryType::Other;
  std::string text;                 // for the three text types
  std::vector<std::uint8_t> bytes;  // the raw data
};

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  virtual Result<void> set_string(const std::string& name, const std::string& text) = 0;
  virtual Result<void> set_binary(const std::string& name,
                                  const std::vector<std::uint8_t>& bytes) = 0;
  // The value, nothing when it is missing, or the failure to read it.
  virtual Result<std::optional<RegistryValue>> get(const std::string& name) = 0;
  virtual Result<void> delete_value(const std::string& name) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // A key under HKEY_CURRENT_USER. Never creates one: a missing key fails.
  virtual Result<std::unique_ptr<RegistryKey>> open_current_user(const std::string& path,
                                                                 RegistryAccess access) = 0;
};

inline constexpr std::string_view kRunKey = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Run)";
inline constexpr std::string_view kStartupApprovedRunKey =
    R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";

// The Run value: the executable in double quote marks, one space, then the
// launch arguments joined by single spaces.
std::string registry_run_command(const std::string& executable,
                                 const std::vector<std::string>& arguments);

// Writes the Run value and, where the StartupApproved key opens, the
// 12-byte approval.
Result<void> registry_enable(Registry& registry, const std::string& name,
                             const std::string& command);
// Deletes the Run value only; a missing value fails.
Result<void> registry_disable(Registry& registry, const std::string& name);
// A text Run value that no approval value turns off.
Result<bool> registry_is_enabled(Registry& registry, const std::string& name);

}  // namespace shell
