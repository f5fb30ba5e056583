#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/ipc/json.hpp"

namespace shell {

// The bytes of a settings file for a table (a JSON object): UTF-8, two-space
// indentation, LF line breaks, no final line break, "{}" when empty.
std::string settings_file_text(const Json& table);

// The table a settings file holds, or nothing when the bytes are not exactly
// one JSON object with at most white space around it. A leading byte-order
// mark, and nesting past kMaxJsonDepth, count as not JSON.
std::optional<Json> settings_from_file_text(std::string_view bytes);

}  // namespace shell
