#pragma once

#include <archive.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "shell/archive/gzip_stream.hpp"
#include "shell/core/result.hpp"

namespace shell {

// A gzip-compressed tar archive, inflated once, as the tar reader reads and
// only as far as it reads; nothing but the piece at hand is kept.
class GzipTarReader {
 public:
  // Reads the gzip header now: a stream that does not begin with one fails
  // here, before anything else happens.
  static Result<std::unique_ptr<GzipTarReader>> open(ByteSource compressed);
  // The same over bytes held in memory, which must outlive the reader.
  static Result<std::unique_ptr<GzipTarReader>> open(std::span<const std::uint8_t> body);
  ~GzipTarReader();
  GzipTarReader(const GzipTarReader&) = delete;
  GzipTarReader& operator=(const GzipTarReader&) = delete;

  archive* handle() { return archive_; }
  // After the tar's end: inflates what follows it, so that damage anywhere in
  // the stream, trailers included, is found.
  Result<void> finish();
  // The failure that stopped the tar reader from below, if any: a source
  // that failed, or damaged compressed data.
  const std::optional<Error>& stream_failure() const { return stream_failure_; }

 private:
  explicit GzipTarReader(ByteSource compressed);
  static la_ssize_t read_block(archive*, void* self, const void** block);

  GzipStream stream_;
  std::vector<std::uint8_t> block_;
  std::optional<Error> stream_failure_;
  archive* archive_ = nullptr;
};

}  // namespace shell
