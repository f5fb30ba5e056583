#pragma once

#include <string>
#include <string_view>

#include "shell/core/acl/permission_scope.hpp"
#include "shell/core/acl/url.hpp"
#include "shell/core/acl/url_pattern.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/result.hpp"

namespace shell {

// Reads one scope entry {"url": pattern} as a URL pattern.
Result<UrlPattern> parse_url_scope_entry(const ScopeValue& entry);

// The scopes of an admitted call (command scopes and service scope together)
// admit the URL: no deny entry matches it and an allow entry does. A deny
// entry that cannot be read refuses every URL.
bool url_scope_allows(const CallScope& scope, const Url& url);

// The refusals of the services that reach URLs.
Error url_not_allowed(std::string_view url);       // the page's HTTP requests
Error url_open_not_allowed(std::string_view url);  // the opener

}  // namespace shell
