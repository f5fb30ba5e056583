/*
 * Reads a file whole and returns its bytes untouched, but only when they are valid UTF-8.
 */
#include "commands/read_file.hpp"

#include "shell/core/os/read_whole_file.hpp"
#include "shell/core/os/utf8.hpp"

namespace connector {

shell::Result<std::string> read_file(const std::string& path) {
  auto text = shell::read_whole_file(path);
  if (!text) return shell::fail("Failed to read file: " + text.error().message);
  // Validity is checked over the whole content, so a single bad byte anywhere fails the read.
  if (!shell::is_valid_utf8(text.value())) {
    return shell::fail("Failed to read file: stream did not contain valid UTF-8");
  }
  return std::move(text.value());
}

}  // namespace connector
