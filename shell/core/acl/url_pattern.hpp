#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/core/acl/url.hpp"
#include "shell/core/result.hpp"

namespace shell {

// One component of a URL pattern: literal text and "*" wildcards, each
// wildcard matching any run of characters, the empty run included.
struct PatternComponent {
  std::vector<std::string> literals;  // the text between wildcards; one more than wildcards
  bool matches(std::string_view text) const;
};

// A URL pattern in the constructor-string form of the URL Pattern standard
// (WHATWG), such as "http://*:8000" or "mailto:*", limited to literal text,
// "*" wildcards and "\" escapes; named groups, regular-expression groups and
// modifiers are refused. A component that the text leaves out matches
// anything: a missing, empty or "/" path, a missing or empty query or
// fragment, missing credentials and a missing port.
struct UrlPattern {
  PatternComponent protocol, username, password, hostname, port, pathname, search, hash;
};

Result<UrlPattern> parse_url_pattern(std::string_view text);

bool url_pattern_matches(const UrlPattern& pattern, const Url& url);

}  // namespace shell
