#pragma once

#include <cstdint>
#include <span>

#include "shell/core/result.hpp"

namespace shell {

// Decompresses the whole gzip stream into a small scratch buffer and checks
// every member's CRC-32 and length. A tar reader stops at the archive's end
// marker and never reaches the trailer, so damage inside file data would
// otherwise go unnoticed.
Result<void> verify_gzip_stream(std::span<const std::uint8_t> body);

}  // namespace shell
