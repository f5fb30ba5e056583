#pragma once

#include <optional>
#include <string>

namespace shell {

// Who the program is: shared by the shell's configuration, the base folders
// named after it and the path scopes that name those folders.

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_executable_name;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
};

}  // namespace shell
