#pragma once

#include <string>
#include <string_view>

#include "shell/core/identity.hpp"
#include "shell/core/result.hpp"

namespace shell {

// A store's file: a relative name under the AppData folder, an absolute one
// as it is; the result is the key of the open-store table.
Result<std::string> resolve_store_path(const Identity& identity, std::string_view name);

}  // namespace shell
