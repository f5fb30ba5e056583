#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "shell/core/ipc/json.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/ipc/resource_table.hpp"
#include "shell/core/result.hpp"
#include "shell/services/fs/scoped_path.hpp"

namespace shell {

struct HandleAccess {
  bool read = true;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool create_new = false;
};

// An open file that the page holds by resource id. Its operations may come
// from several threads at once; each runs whole under the handle's lock, so a
// seek and the read after it are not split by another call. The file is
// closed when the last holder lets go.
class OpenedFile final : public Resource {
 public:
  static Result<std::shared_ptr<OpenedFile>> open(const ScopedPath& path,
                                                  const HandleAccess& options);
  ~OpenedFile() override;

  // Up to length bytes from the position on, and never more than kPieceLimit
  // (the page reads on for the rest); none at the end of the file.
  Result<Bytes> read(std::uint64_t length);
  // The number of bytes written, all of them.
  Result<std::uint64_t> write(std::span<const std::uint8_t> bytes);
  // whence: 0 from the start, 1 from the position, 2 from the end. The new
  // position.
  Result<std::uint64_t> seek(std::int64_t offset, std::uint64_t whence);
  Result<Json> stat();
  Result<void> truncate(std::uint64_t length);

 private:
  OpenedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  std::mutex mutex_;
  int fd_;
  std::string path_;
};

}  // namespace shell
