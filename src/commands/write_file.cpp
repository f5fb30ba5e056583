/*
 * Writes text to a path through shell::replace_file_contents and reports the path only on success.
 */
#include "commands/write_file.hpp"

#include <cstdint>
#include <span>

#include "shell/core/os/print_line.hpp"

namespace connector {

shell::Result<void> write_file(const std::string& path, const std::string& content,
                               const shell::SpareCopy* spare) {
  // The span views content's bytes without copying, valid as long as content lives.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  if (auto written = shell::replace_file_contents(path, bytes, shell::write_all_to_fd, spare);
      !written) {
    return written;
  }
  shell::print_line("Wrote file to " + path);
  return {};
}

}  // namespace connector
