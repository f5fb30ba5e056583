#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "shell/core/ipc/byte_lists.hpp"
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

// read_json for the arguments of a page's call: every list of at least
// kByteListFrom byte values becomes one binary value. The text is the
// caller's to spend; the lists are blanked out of it.
std::optional<Json> read_json_taking_byte_lists(std::span<char> text);

}  // namespace shell
