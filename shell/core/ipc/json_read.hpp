#pragma once

#include <optional>
#include <string_view>

#include "shell/core/ipc/json.hpp"

namespace shell {

// How deep arrays and objects may nest in JSON the program reads. Far beyond
// anything the program or its peers write, and far below what the recursive
// parts of the JSON library (writing, copying, comparing) survive on a thread's
// stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// text as JSON, or nothing when it is not valid JSON or nests deeper than
// kMaxJsonDepth. Every read of JSON from outside the program goes through here.
std::optional<Json> read_json(std::string_view text);

}  // namespace shell
