#pragma once

#include <string_view>

namespace shell {

// Writes one line on standard output. A stream that is not attached, closed
// or broken swallows the line: writing never fails and never ends the
// process, so whatever wrote the line goes on as if it had been written.
void print_line(std::string_view line);

}  // namespace shell
