#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/permission_scope.hpp"

namespace shell {

// Filled in by the page permission set; empty until then.
struct PermissionSet {};

}  // namespace shell
