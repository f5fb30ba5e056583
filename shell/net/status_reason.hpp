#pragma once

#include <cstdint>
#include <string>

namespace shell {

// "404 Not Found": the code and its registered reason phrase (the code alone
// when it has none). HTTP/2 carries no phrase, so it is not taken from the
// response.
std::string status_with_reason(std::uint16_t code);

}  // namespace shell
