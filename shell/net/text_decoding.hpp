#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/ipc/page_call.hpp"

namespace shell {

// The charset parameter of a Content-Type value, lower case, or nothing.
std::optional<std::string> content_type_charset(std::string_view content_type);

// A response body as UTF-8 text: a leading byte-order mark selects its own
// encoding and is dropped; otherwise the charset (UTF-8 when none is given or
// it is not recognised). Bytes that do not decode become U+FFFD.
std::string decode_body_text(const Bytes& body, const std::optional<std::string>& charset);

}  // namespace shell
