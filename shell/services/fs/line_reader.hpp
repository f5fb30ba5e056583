#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "shell/core/ipc/page_call.hpp"
#include "shell/core/ipc/resource_table.hpp"
#include "shell/core/os/file_descriptor.hpp"
#include "shell/core/os/read_whole_file.hpp"
#include "shell/core/result.hpp"
#include "shell/services/fs/scoped_path.hpp"

namespace shell {

inline constexpr const char* kLineTooLong =
    "the line is longer than 64 MiB, the most that one line read may hold";

// A text file read one line at a time, held by the page by resource id.
class LineReader final : public Resource {
 public:
  static Result<std::shared_ptr<LineReader>> open(const ScopedPath& path);

  // The next line without its "\n" or "\r\n"; nothing at the end of the file.
  // A line of more than kPieceLimit bytes fails with kLineTooLong, having
  // held no more than that.
  Result<std::optional<Bytes>> next();

 private:
  LineReader(FileDescriptor file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  std::mutex mutex_;
  FileDescriptor file_;
  std::string path_;
  Bytes read_;  // read from the file, from start_ on not handed out yet
  std::size_t start_ = 0;
  bool ended_ = false;
};

}  // namespace shell
