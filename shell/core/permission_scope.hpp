#pragma once

#include <vector>

#include "shell/core/json.hpp"

namespace shell {

// Values a service tests a call's URL or path against; deny wins over allow.
struct PermissionScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

}  // namespace shell
