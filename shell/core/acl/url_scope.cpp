/*
 * Decides whether a call's URL scopes admit a URL. It reads each allow and deny entry as a URL
 * pattern and matches that pattern against the URL.
 */
#include "shell/core/acl/url_scope.hpp"

#include "shell/core/ipc/json_text.hpp"

namespace shell {
namespace {

// Three outcomes, so that an entry that fails to parse can count as a match for deny but not for
// allow.
enum class EntryMatch { Yes, No, Unreadable };

EntryMatch entry_matches(const ScopeValue& entry, const Url& url) {
  auto pattern = parse_url_scope_entry(entry);
  if (!pattern) return EntryMatch::Unreadable;
  return url_pattern_matches(pattern.value(), url) ? EntryMatch::Yes : EntryMatch::No;
}

template <class Visit>
void for_each_scope(const CallScope& scope, Visit visit) {
  for (const PermissionScope* s : scope.command) visit(*s);
  if (scope.service) visit(*scope.service);
}

}  // namespace

Result<UrlPattern> parse_url_scope_entry(const ScopeValue& entry) {
  const auto it = entry.is_object() ? entry.find("url") : entry.end();
  if (!entry.is_object() || it == entry.end() || !it->is_string()) {
    return fail("a URL scope entry needs a \"url\" text: " + json_text(entry));
  }
  return parse_url_pattern(it->get<std::string>());
}

bool url_scope_allows(const CallScope& scope, const Url& url) {
  bool denied = false;
  bool allowed = false;
  for_each_scope(scope, [&](const PermissionScope& s) {
    // Once denied is set, || skips matching the remaining deny entries. Allow entries are still
    // matched, in both command and service scopes.
    for (const auto& entry : s.deny) denied = denied || entry_matches(entry, url) != EntryMatch::No;
    for (const auto& entry : s.allow)
      allowed = allowed || entry_matches(entry, url) == EntryMatch::Yes;
  });
  return allowed && !denied;
}

Error url_not_allowed(std::string_view url) {
  return fail("url not allowed on the configured scope: " + std::string(url));
}

Error url_open_not_allowed(std::string_view url) {
  return fail("Not allowed to open url " + std::string(url));
}

}  // namespace shell
