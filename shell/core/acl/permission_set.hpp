#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/acl/permission_scope.hpp"

namespace shell {

using ScopeId = std::uint64_t;

// Which content a grant serves: the program's own embedded page, or remote
// pages whose address matches a URL pattern.
struct PageOrigin {
  std::optional<std::string> remote_pattern;  // nothing: local content

  bool is_local() const { return !remote_pattern; }
};

struct CommandGrant {
  PageOrigin page_origin;
  std::vector<std::string> window_patterns;   // globs over window labels
  std::vector<std::string> webview_patterns;  // globs over web-view labels
  std::optional<ScopeId> scope_id;            // an entry of scopes_by_id
};

using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// What the page may call, from where, and within which scopes. Fixed when
// the program is built; read-only while it runs.
struct PermissionSet {
  CommandGrants granted_commands;  // by whole key, "plugin:" + prefix + "|" + command
  CommandGrants refused_commands;  // a key here is refused whatever is granted
  std::map<ScopeId, PermissionScope> scopes_by_id;
  std::map<std::string, PermissionScope, std::less<>> service_scopes;  // by service prefix
  // Keys of the permission manifests the set was resolved from.
  std::vector<std::string> manifest_keys;

  // Whether one of the manifests is the program's own; only then would the
  // program's own commands be looked up in the set.
  bool has_app_manifest() const;
};

// The reserved manifest key of the program's own commands.
inline constexpr const char* kAppManifestKey = "__app-acl__";

}  // namespace shell
