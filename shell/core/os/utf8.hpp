#pragma once

#include <string_view>

namespace shell {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// NUL is a character like any other.
bool is_valid_utf8(std::string_view bytes);

}  // namespace shell
