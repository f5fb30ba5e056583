#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace shell {

// An absolute URL parsed the way the URL standard (WHATWG) parses it, for the
// schemes the page can reach: http, https, ws, wss and ftp with a host, and
// other schemes ("mailto:", "tel:") as given. Hosts outside ASCII are not
// accepted (no IDNA), nor is "file:".
//
// A service that checked a URL against its scope must use href() from then
// on, not the page's text: a different parser reading the page's text could
// reach another host than the one that was checked.
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;      // serialised: lower case, IPv4 dotted, IPv6 in brackets
  std::string port;                     // empty when absent or the scheme's default
  std::string path;                     // "/a/b" with a host; the opaque rest otherwise
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  std::string href() const;
};

Result<Url> parse_url(std::string_view text);

// "80" for http and the like; empty for a scheme without a default port.
std::string_view default_port(std::string_view scheme);

}  // namespace shell
