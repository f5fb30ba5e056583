#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "shell/core/ipc/json.hpp"

namespace shell {

// One entry of a scope: an object such as {"url": "..."} or {"path": "..."}.
using ScopeValue = Json;

// Absolute paths in normal form, each standing for the path glob that
// matches it alone: among many, one is found without a scan.
using PathSet = std::unordered_set<std::string>;

// Values a service tests a call's URL or path against; deny wins over allow.
struct PermissionScope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
  // Shared by every call that holds the scope; never changed once shared.
  std::shared_ptr<const PathSet> allow_paths;
  std::shared_ptr<const PathSet> deny_paths;
};

}  // namespace shell
