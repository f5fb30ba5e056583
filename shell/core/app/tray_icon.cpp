/*
 * Copies icon pixels into owned storage after a size check, and hands out process-wide tray icon
 * ids from one locked counter.
 */
#include "shell/core/app/tray_icon.hpp"

#include <mutex>

namespace shell {

std::optional<IconImage> IconImage::copy_of(const Icon& icon) {
  // The width is widened before multiplying, so a 32 x 32 icon needs exactly 4096 bytes.
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return std::nullopt;
  }
  return IconImage{{icon.rgba.begin(), icon.rgba.end()}, icon.width, icon.height};
}

std::string TrayIdSequence::next() { return std::to_string(++last_); }

std::string next_tray_icon_id() {
  static std::mutex mutex;
  static TrayIdSequence counter;
  std::lock_guard lock(mutex);
  return counter.next();
}

}  // namespace shell
