#pragma once

#include <string_view>

namespace shell {

// A header name is an HTTP token.
bool is_header_name(std::string_view name);

// A header value holds no NUL, CR or LF.
bool is_header_value(std::string_view value);

// A method is an HTTP token.
bool is_method(std::string_view method);

// A method that no page may ask for, in any letter case: CONNECT, TRACE, TRACK.
bool is_forbidden_method(std::string_view method);

// A header that a page may not set on a request: the connection, the
// message's framing, cookies and where the request comes from are the
// client's to say, not the page's.
bool is_forbidden_request_header(std::string_view name, std::string_view value);

}  // namespace shell
