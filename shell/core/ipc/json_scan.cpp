/*
 * Finds where a JSON string ends by searching for quote marks and skipping those escaped by an odd
 * run of backslashes.
 */
#include "shell/core/ipc/json_scan.hpp"

#include <cstring>

namespace shell {

std::size_t past_json_string(std::span<const char> text, std::size_t quote) {
  std::size_t at = quote + 1;
  for (;;) {
    const void* found = std::memchr(text.data() + at, '"', text.size() - at);
    if (!found) return text.size();
    const std::size_t end = static_cast<const char*>(found) - text.data();
    std::size_t backslashes = 0;
    while (end - backslashes > at && text[end - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return end + 1;
    at = end + 1;
  }
}

}  // namespace shell
