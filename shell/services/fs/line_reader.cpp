/*
 * Hands out a file's lines one by one from a buffer of unread bytes, refilled 64 KiB at a time
 * from a descriptor opened through ScopedPath. Every call holds the reader's lock, and no line may
 * exceed kPieceLimit.
 */
#include "shell/services/fs/line_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "shell/services/fs/path_failure.hpp"

namespace shell {

Result<std::shared_ptr<LineReader>> LineReader::open(const ScopedPath& path) {
  auto file = path.open(O_RDONLY);
  if (!file.ok()) return path.failure(file, "read file");
  return std::shared_ptr<LineReader>(new LineReader(std::move(file.file), path.path()));
}

Result<std::optional<Bytes>> LineReader::next() {
  constexpr std::size_t kPiece = 64 * 1024;
  std::lock_guard lock(mutex_);
  // Only bytes not searched before need scanning; after a refill that is just the new piece.
  std::size_t searched = start_;
  for (;;) {
    const auto newline = std::find(read_.begin() + static_cast<std::ptrdiff_t>(searched),
                                   read_.end(), std::uint8_t{'\n'});
    const auto start = read_.begin() + static_cast<std::ptrdiff_t>(start_);
    if (newline != read_.end()) {
      auto end = newline;
      // A "\r" just before the newline is dropped, so "ab\r\n" gives "ab".
      if (end != start && *(end - 1) == '\r') --end;
      if (static_cast<std::size_t>(end - start) > kPieceLimit) {
        return path_failure("read file", path_, Error{kLineTooLong});
      }
      Bytes line(start, end);
      start_ = static_cast<std::size_t>(newline - read_.begin()) + 1;
      return std::optional<Bytes>(std::move(line));
    }
    if (ended_) {
      // At the end of the file a last line without a newline is still handed out; once nothing is
      // left, every call returns nothing.
      if (start == read_.end()) return std::optional<Bytes>();
      Bytes line(start, read_.end());
      start_ = read_.size();
      return std::optional<Bytes>(std::move(line));
    }
    // The line so far moves to the front, and the next piece goes after it.
    read_.erase(read_.begin(), start);
    start_ = 0;
    searched = read_.size();
    // A line still without its newline and already over kPieceLimit fails before more is read, so
    // the buffer never grows much past that.
    if (searched > kPieceLimit) return path_failure("read file", path_, Error{kLineTooLong});
    read_.resize(searched + kPiece);
    const ssize_t n = ::read(file_.get(), read_.data() + searched, kPiece);
    read_.resize(searched + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return path_failure("read file", path_, errno);
    ended_ = n == 0;
  }
}

}  // namespace shell
