/*
 * Decides whether a page call may run by matching the permission set's grants for its command key
 * against where the call came from, then collects the scopes those grants name. Origins are
 * compared first by whether they are local, and remote ones by URL pattern. Window and webview
 * labels are compared by shell-style glob through fnmatch. A refusal outranks any grant for the
 * same key.
 */
#include "shell/core/acl/call_admission.hpp"

#include <fnmatch.h>

#include <algorithm>

#include "shell/core/acl/url.hpp"
#include "shell/core/acl/url_pattern.hpp"
#include "shell/core/ipc/protocol.hpp"

namespace shell {
namespace {

bool glob_matches_any(const std::vector<std::string>& patterns, const std::string& label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return fnmatch(pattern.c_str(), label.c_str(), 0) == 0;
  });
}

bool origin_matches(const PageOrigin& origin, const CallSource& source) {
  // Local and remote never match each other, and two local sides always match.
  if (origin.is_local() || source.is_local()) return origin.is_local() == source.is_local();
  auto pattern = parse_url_pattern(*origin.remote_pattern);
  auto url = parse_url(*source.remote_url);
  // A pattern or URL that fails to parse admits nothing.
  return pattern && url && url_pattern_matches(pattern.value(), url.value());
}

}  // namespace

Error call_not_allowed(std::string_view key) {
  return fail("Command " + std::string(key) + " not allowed by ACL");
}

std::vector<const CommandGrant*> match_grants(const PermissionSet& set, std::string_view key,
                                              const CallSource& source) {
  std::vector<const CommandGrant*> kept;
  // An explicit refusal wins before any grant is looked at.
  if (set.refused_commands.contains(key)) return kept;
  auto granted = set.granted_commands.find(key);
  if (granted == set.granted_commands.end()) return kept;
  for (const CommandGrant& grant : granted->second) {
    if (!origin_matches(grant.page_origin, source)) continue;
    // A grant admits when either label matches, and only after its origin has matched.
    if (glob_matches_any(grant.webview_patterns, source.webview_label) ||
        glob_matches_any(grant.window_patterns, source.window_label)) {
      kept.push_back(&grant);
    }
  }
  return kept;
}

Result<CallScope> admit_call(const PermissionSet& set, const CallSource& source,
                             std::string_view key) {
  // Keys without the service prefix are the program's own commands; without an app manifest these
  // are open to local pages only, with no scope.
  const bool own_command = !key.starts_with(kServiceCommandPrefix);
  if (own_command && !set.has_app_manifest()) {
    if (!source.is_local()) return call_not_allowed(key);
    return CallScope{};
  }
  // The bridge's internal command with which the page collects a channel
  // message that the shell holds for it needs no permission.
  if (key == protocol::channel_fetch_command) return CallScope{};

  const auto grants = match_grants(set, key, source);
  if (grants.empty()) return call_not_allowed(key);
  CallScope scope;
  for (const CommandGrant* grant : grants) {
    // A grant without a scope id, or one naming an id missing from scopes_by_id, adds no scope.
    if (!grant->scope_id) continue;
    if (auto it = set.scopes_by_id.find(*grant->scope_id); it != set.scopes_by_id.end()) {
      scope.command.push_back(&it->second);
    }
  }
  if (!own_command) {
    const auto rest = key.substr(kServiceCommandPrefix.size());
    // The service name is what follows the prefix up to the first "|", or all of it when there is
    // none.
    const auto prefix = rest.substr(0, rest.find('|'));
    if (auto it = set.service_scopes.find(prefix); it != set.service_scopes.end()) {
      scope.service = &it->second;
    }
  }
  return scope;
}

}  // namespace shell
