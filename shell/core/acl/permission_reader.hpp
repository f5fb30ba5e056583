#pragma once

#include <string_view>

#include "shell/core/acl/permission_set.hpp"

namespace shell {

// Reads the compiled-in permission definitions: the windows and content the
// grants serve, and per manifest its granted commands and scopes. A
// "command_scope" gives every granted command of that service its own copy
// of the scope, numbered from 1 across the set (manifests by key, commands as
// listed); a
// "service_scope" applies to all of the service's commands. The build writes
// the text and the tests read the same text, so a malformed one throws here
// and never reaches a user.
PermissionSet read_permission_set(std::string_view json_text);

}  // namespace shell
