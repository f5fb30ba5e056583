#pragma once

#include <string>
#include <string_view>

namespace shell {

// text as one JSON string: quote marks around it; \" and \\; \b \t \n \f \r;
// \u00xx (lower-case hex) for every other character below U+0020; all else,
// the solidus, U+007F and non-ASCII included, unchanged.
std::string json_string_literal(std::string_view text);

}  // namespace shell
