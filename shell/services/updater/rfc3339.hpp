#pragma once

#include <string_view>

#include "shell/core/result.hpp"

namespace shell {

// Whether text is an RFC 3339 date-time ("2024-02-29T23:59:60.5+01:00"):
// fields in range (leap years and leap seconds included), "T" or "t" between
// date and time, "Z", "z" or a numeric offset at the end.
Result<void> check_rfc3339(std::string_view text);

}  // namespace shell
