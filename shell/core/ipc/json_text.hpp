#pragma once

#include <string>
#include <string_view>

#include "shell/core/ipc/json.hpp"

namespace shell {

// The program's JSON texts that may hold text are made here (a lone number
// may still be written with dump()). Text from outside the program, such as
// a file name, a header or an error of the system naming a path, is bytes
// that need not be UTF-8: it is written as web content decodes it, each
// maximal ill-formed subsequence as one U+FFFD, so that what reaches the
// page or a file is always valid JSON.

// value as compact JSON text, or indented by indent spaces a level.
std::string json_text(const Json& value, int indent = -1);

// text as one JSON string: quote marks around it; \" and \\; \b \t \n \f \r;
// \u00xx (lower-case hex) for every other character below U+0020; all else,
// the solidus, U+007F and non-ASCII included, unchanged. The same as
// json_text of the string, without first copying a long text into a value.
std::string json_string_literal(std::string_view text);

}  // namespace shell
