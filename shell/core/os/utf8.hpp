#pragma once

#include <string>
#include <string_view>

namespace shell {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// NUL is a character like any other.
bool is_valid_utf8(std::string_view bytes);

// bytes decoded as UTF-8 the way web content decodes it: valid sequences are
// kept as they are and each maximal ill-formed subsequence (the longest start
// of a sequence that could still have become valid, or one stray byte)
// becomes one U+FFFD. The result is always strict UTF-8.
std::string utf8_with_replacements(std::string_view bytes);

}  // namespace shell
