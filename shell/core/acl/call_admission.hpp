#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/acl/permission_set.hpp"
#include "shell/core/ipc/command_key.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/result.hpp"

namespace shell {

// Where a page call comes from.
struct CallSource {
  std::string window_label = "main";
  std::string webview_label = "main";
  // The address of the content that made the call; nothing when it is the
  // program's own embedded page (local content).
  std::optional<std::string> remote_url;

  bool is_local() const { return !remote_url; }
};

// The grants of the set that admit this key from this source; empty when the
// call is refused.
std::vector<const CommandGrant*> match_grants(const PermissionSet& set, std::string_view key,
                                              const CallSource& source);

// The refusal of a call that the permission set does not admit, or that
// names no service: "Command " + key + " not allowed by ACL".
Error call_not_allowed(std::string_view key);

// Decides one page call before it reaches the command handler or a service.
// Admitted: the scopes that go with the call (none for the program's own
// commands). Refused: "Command " + key + " not allowed by ACL".
Result<CallScope> admit_call(const PermissionSet& set, const CallSource& source,
                             std::string_view key);

}  // namespace shell
