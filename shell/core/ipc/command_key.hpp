#pragma once

#include <string>
#include <string_view>

namespace shell {

// Every service command key begins with this; any other key names one of the
// program's own commands.
inline constexpr std::string_view kServiceCommandPrefix = "plugin:";

// A service's command as the page names it.
inline std::string service_command_key(std::string_view service, std::string_view command) {
  std::string key(kServiceCommandPrefix);
  key.append(service).append("|").append(command);
  return key;
}

// The refusal of a call whose key no one answers to.
inline std::string command_not_found(std::string_view key) {
  return "Command " + std::string(key) + " not found";
}

inline std::string command_not_found(std::string_view service, std::string_view command) {
  return command_not_found(service_command_key(service, command));
}

}  // namespace shell
