/*
 * Turns the permission definitions JSON into a PermissionSet. read_permission_set checks the
 * content kind and builds one CommandGrant template from the window and web-view patterns. It then
 * walks each manifest: it records the key, strips "core:" to get the service prefix, and files a
 * copy of the template under each granted command's key. Command and service scopes are read with
 * read_scope. One counter serves all manifests, so each command that gets a command_scope also
 * gets its own id and its own copy of the scope.
 */
#include "shell/core/acl/permission_reader.hpp"

#include <algorithm>
#include <stdexcept>

#include "shell/core/acl/call_admission.hpp"
#include "shell/core/ipc/json_read.hpp"

namespace shell {
namespace {

// "core:path" names the built-in service "path"; "core" itself grants nothing.
std::string service_prefix(const std::string& manifest_key) {
  constexpr std::string_view core = "core:";
  return manifest_key.starts_with(core) ? manifest_key.substr(core.size()) : manifest_key;
}

// Only "allow" and "deny" are read, and a missing key leaves that list empty. allow_paths and
// deny_paths stay null, so path checks rely on the entries alone.
PermissionScope read_scope(const Json& scope) {
  PermissionScope result;
  if (auto it = scope.find("allow"); it != scope.end()) {
    result.allow = it->get<std::vector<ScopeValue>>();
  }
  if (auto it = scope.find("deny"); it != scope.end()) {
    result.deny = it->get<std::vector<ScopeValue>>();
  }
  return result;
}

}  // namespace

bool PermissionSet::has_app_manifest() const {
  return std::find(manifest_keys.begin(), manifest_keys.end(), kAppManifestKey) !=
         manifest_keys.end();
}

PermissionSet read_permission_set(std::string_view json_text) {
  const auto parsed = read_json(json_text);
  if (!parsed) throw std::runtime_error("permission definitions: not valid JSON");
  const Json& definitions = *parsed;
  if (definitions.at("content").get<std::string>() != "local") {
    throw std::runtime_error("permission definitions: only local content is granted");
  }
  CommandGrant grant;
  grant.window_patterns = definitions.at("windows").get<std::vector<std::string>>();
  grant.webview_patterns = definitions.value("webviews", std::vector<std::string>{});

  PermissionSet set;
  // Shared across manifests: two manifests with command scopes and two and three commands give ids
  // 1–2 and 3–5.
  ScopeId next_scope_id = 1;
  for (const auto& [manifest_key, manifest] : definitions.at("manifests").items()) {
    set.manifest_keys.push_back(manifest_key);
    const std::string prefix = service_prefix(manifest_key);
    const auto commands = manifest.value("granted", std::vector<std::string>{});
    const Json* command_scope =
        manifest.contains("command_scope") ? &manifest.at("command_scope") : nullptr;
    for (const auto& command : commands) {
      // A copy per command, so setting scope_id below touches only this entry.
      CommandGrant entry = grant;
      if (command_scope) {
        entry.scope_id = next_scope_id++;
        set.scopes_by_id.emplace(*entry.scope_id, read_scope(*command_scope));
      }
      const std::string key = service_command_key(prefix, command);
      set.granted_commands[key].push_back(std::move(entry));
    }
    if (auto it = manifest.find("service_scope"); it != manifest.end()) {
      // emplace keeps the first scope when two manifest keys yield the same prefix, such as
      // "core:path" and "path".
      set.service_scopes.emplace(prefix, read_scope(*it));
    }
  }
  return set;
}

}  // namespace shell
