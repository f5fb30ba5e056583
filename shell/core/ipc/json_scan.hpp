#pragma once

#include <cstddef>
#include <span>

namespace shell {

// Past the closing quote of the JSON string whose opening quote is at
// `quote`, or the end of text when it is never closed.
std::size_t past_json_string(std::span<const char> text, std::size_t quote);

}  // namespace shell
