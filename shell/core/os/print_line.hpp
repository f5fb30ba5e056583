#pragma once

#include <string_view>

namespace shell {

// Writes one line on standard output. A stream that is closed, full or not
// attached drops the line; the caller never fails or dies because of it.
void print_line(std::string_view line);

}  // namespace shell
