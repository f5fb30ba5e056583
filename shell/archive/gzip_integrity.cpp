/*
 * Checks a gzip body held in memory by handing it whole to a GzipStream, opening it and inflating
 * to the end without keeping the output.
 */
#include "shell/archive/gzip_integrity.hpp"

#include "shell/archive/gzip_stream.hpp"

namespace shell {

Result<void> verify_gzip_stream(std::span<const std::uint8_t> body) {
  bool handed = false;
  GzipStream stream([&]() -> Result<std::span<const std::uint8_t>> {
    return std::exchange(handed, true) ? std::span<const std::uint8_t>() : body;
  });
  if (auto opened = stream.open(); !opened) return opened;
  return stream.read_to_end();
}

}  // namespace shell
