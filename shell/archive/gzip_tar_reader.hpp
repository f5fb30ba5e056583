#pragma once

#include <archive.h>

#include <cstdint>
#include <memory>
#include <span>

#include "shell/core/result.hpp"

namespace shell {

// A gzip-compressed tar archive held in memory. The compressed bytes are
// handed to the decompressor 32 KiB at a time, straight from the buffer, and
// decompressed only as far as the tar reader reads; nothing uncompressed is
// kept. The buffer must outlive the reader.
class GzipTarReader {
 public:
  // Reads the gzip header now: a body that does not begin with a valid one
  // fails here, before anything else happens.
  static Result<std::unique_ptr<GzipTarReader>> open(std::span<const std::uint8_t> body);
  ~GzipTarReader();
  GzipTarReader(const GzipTarReader&) = delete;
  GzipTarReader& operator=(const GzipTarReader&) = delete;

  archive* handle() { return archive_; }

 private:
  explicit GzipTarReader(std::span<const std::uint8_t> body);
  static la_ssize_t read_block(archive*, void* self, const void** block);

  std::span<const std::uint8_t> body_;
  std::size_t offset_ = 0;
  archive* archive_ = nullptr;
};

}  // namespace shell
