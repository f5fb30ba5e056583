#pragma once

#include <archive.h>

#include <cstdint>
#include <memory>
#include <span>

#include "shell/core/result.hpp"

namespace shell {

// A zip archive held in memory, read through its central directory. The
// buffer must outlive the reader.
class ZipReader {
 public:
  static Result<std::unique_ptr<ZipReader>> open(std::span<const std::uint8_t> body);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  archive* handle() { return archive_; }

 private:
  ZipReader() = default;
  archive* archive_ = nullptr;
};

}  // namespace shell
