#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "shell/core/ipc/invoke.hpp"
#include "shell/core/ipc/resource_table.hpp"
#include "shell/core/result.hpp"

namespace shell {

// A text file read one line at a time, held by the page by resource id.
class LineReader final : public Resource {
 public:
  static Result<std::shared_ptr<LineReader>> open(const std::string& path);
  ~LineReader() override;

  // The next line without its "\n" or "\r\n"; nothing at the end of the file.
  Result<std::optional<Bytes>> next();

 private:
  LineReader(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

  std::mutex mutex_;
  std::FILE* file_;
  std::string path_;
};

}  // namespace shell
