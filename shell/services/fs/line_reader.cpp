#include "shell/services/fs/line_reader.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "shell/services/fs/path_failure.hpp"

namespace shell {

Result<std::shared_ptr<LineReader>> LineReader::open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return path_failure("read file", path, errno);
  return std::shared_ptr<LineReader>(new LineReader(file, path));
}

LineReader::~LineReader() { std::fclose(file_); }

Result<std::optional<Bytes>> LineReader::next() {
  std::lock_guard lock(mutex_);
  char* buffer = nullptr;
  std::size_t capacity = 0;
  errno = 0;
  const ssize_t n = ::getline(&buffer, &capacity, file_);
  std::unique_ptr<char, void (*)(void*)> owned(buffer, std::free);
  if (n < 0) {
    if (std::ferror(file_)) return path_failure("read file", path_, errno);
    return std::optional<Bytes>();
  }
  std::size_t length = static_cast<std::size_t>(n);
  if (length > 0 && buffer[length - 1] == '\n') {
    --length;
    if (length > 0 && buffer[length - 1] == '\r') --length;
  }
  return std::optional<Bytes>(Bytes(buffer, buffer + length));
}

}  // namespace shell
