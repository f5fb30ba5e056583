#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/ipc/byte_lists.hpp"
#include "shell/core/ipc/json.hpp"
#include "shell/core/ipc/long_strings.hpp"

namespace shell {

// How deep arrays and objects may nest in JSON the program reads. Far beyond
// anything the program or its peers write, and far below what the recursive
// parts of the JSON library (writing, copying, comparing) survive on a thread's
// stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// text as JSON, or nothing when it is not valid JSON or nests deeper than
// kMaxJsonDepth. Every read of JSON from outside the program goes through here.
std::optional<Json> read_json(std::string_view text);

// read_json for what the page sends (a call's arguments, a posted message):
// every list of at least kByteListFrom byte values becomes one binary value,
// and every string value of at least kLongStringFrom characters is decoded
// apart, the longest in text's own buffer.
std::optional<Json> read_page_json(std::string text);

}  // namespace shell
