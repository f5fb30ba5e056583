#pragma once

#include <vector>

#include "shell/core/ipc/json.hpp"

namespace shell {

// One entry of a scope: an object such as {"url": "..."} or {"path": "..."}.
using ScopeValue = Json;

// Values a service tests a call's URL or path against; deny wins over allow.
struct PermissionScope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

}  // namespace shell
