#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "shell/core/result.hpp"

struct z_stream_s;

namespace shell {

// Hands over the next piece of a byte stream, valid until the next call; an
// empty piece at its end.
using ByteSource = std::function<Result<std::span<const std::uint8_t>>()>;

// A source of bytes held in memory, which must outlive it: all of them in one
// piece, then the end.
ByteSource whole_bytes(std::span<const std::uint8_t> bytes);

// A gzip stream inflated as it is pulled from its source: one member or
// several in a row, every member's CRC-32 and length checked at its trailer.
// Bytes after the last member that do not begin another are ignored, as gzip
// itself ignores them.
class GzipStream {
 public:
  explicit GzipStream(ByteSource source);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Pulls the first bytes and checks that they begin a gzip member (magic
  // 1F 8B, method 8); zlib checks the rest of the header as it inflates.
  Result<void> open();
  // Fills out with the next inflated bytes: how many, 0 only at the end of
  // the stream, after its last trailer was checked.
  Result<std::size_t> read(std::span<std::uint8_t> out);
  // Inflates the rest and drops it, so that every trailer is checked.
  Result<void> read_to_end();

 private:
  Result<void> refill();

  ByteSource source_;
  // The first bytes, looked at before zlib sees them, and what their piece
  // held beyond them.
  std::array<std::uint8_t, 3> head_{};
  std::span<const std::uint8_t> rest_of_head_piece_;
  std::unique_ptr<z_stream_s> stream_;
  bool initialised_ = false;
  bool source_ended_ = false;
  bool ended_ = false;
};

}  // namespace shell
