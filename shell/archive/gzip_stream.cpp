/*
 * Inflates gzip data through zlib as it is pulled piece by piece from a ByteSource. open must come
 * first: it sets zlib up for gzip, reads the first three bytes into head_ to check the magic and
 * method, and keeps the rest of that piece in rest_of_head_piece_. read feeds zlib head_ first,
 * then that remainder, then new pieces through refill, and resets zlib at each further member.
 * read_to_end drains the stream into scratch space so that every trailer gets checked.
 */
#include "shell/archive/gzip_stream.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace shell {

ByteSource whole_bytes(std::span<const std::uint8_t> bytes) {
  // handed starts false, so the first call yields all the bytes and every later call an empty
  // span, which marks the end.
  return [bytes, handed = false]() mutable -> Result<std::span<const std::uint8_t>> {
    return std::exchange(handed, true) ? std::span<const std::uint8_t>() : bytes;
  };
}

GzipStream::GzipStream(ByteSource source)
    : source_(std::move(source)), stream_(std::make_unique<z_stream>()) {}

GzipStream::~GzipStream() {
  // The flag is set only after inflateInit2 succeeds in open, so a stream that was never opened is
  // not ended.
  if (initialised_) inflateEnd(stream_.get());
}

Result<void> GzipStream::refill() {
  // Unread input stays valid until the next source call, so pulling early would drop it.
  if (stream_->avail_in > 0) return {};
  std::span<const std::uint8_t> piece = std::exchange(rest_of_head_piece_, {});
  // Loops until it gets a non-empty piece or the source ends; at the end, zlib is handed zero
  // bytes.
  while (piece.empty() && !source_ended_) {
    auto next = source_();
    if (!next) return next.error();
    piece = next.value();
    source_ended_ = piece.empty();
  }
  // avail_in is a uInt, so a larger piece could not be described to zlib.
  if (piece.size() > std::numeric_limits<uInt>::max()) {
    return fail("a piece of compressed data is too large");
  }
  stream_->next_in = const_cast<Bytef*>(piece.data());
  stream_->avail_in = static_cast<uInt>(piece.size());
  return {};
}

Result<void> GzipStream::open() {
  // 16 + MAX_WBITS makes zlib expect and check a gzip header and trailer rather than a zlib one.
  if (inflateInit2(stream_.get(), 16 + MAX_WBITS) != Z_OK) return fail("out of memory");
  initialised_ = true;
  std::size_t seen = 0;
  // The head may span pieces: with pieces of 2 and 5 bytes, two bytes come from the first, one
  // from the second, and the other four are kept for refill.
  while (seen < head_.size() && !source_ended_) {
    auto piece = source_();
    if (!piece) return piece.error();
    source_ended_ = piece.value().empty();
    const std::size_t taken = std::min(head_.size() - seen, piece.value().size());
    std::copy_n(piece.value().begin(), taken, head_.begin() + seen);
    seen += taken;
    rest_of_head_piece_ = piece.value().subspan(taken);
  }
  if (seen < head_.size() || head_[0] != 0x1F || head_[1] != 0x8B || head_[2] != 0x08) {
    return fail("not a gzip stream");
  }
  stream_->next_in = head_.data();
  stream_->avail_in = static_cast<uInt>(head_.size());
  return {};
}

Result<std::size_t> GzipStream::read(std::span<std::uint8_t> out) {
  if (!initialised_) return fail("not a gzip stream");
  if (ended_ || out.empty()) return std::size_t{0};
  const std::size_t room = std::min<std::size_t>(out.size(), std::numeric_limits<uInt>::max());
  stream_->next_out = out.data();
  stream_->avail_out = static_cast<uInt>(room);
  // Loops until zlib writes at least one byte, so a count of 0 comes only at the end of the
  // stream.
  while (stream_->avail_out == room) {
    if (auto refilled = refill(); !refilled) return refilled.error();
    const int status = inflate(stream_.get(), Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      // Another member may follow; anything else after the stream is ignored.
      if (auto refilled = refill(); !refilled) return refilled.error();
      // A following member starts with 1F 8B; a lone 1F at the end of the piece is also taken as a
      // start, since its second byte is not yet seen.
      const bool another = stream_->avail_in > 0 && stream_->next_in[0] == 0x1F &&
                           (stream_->avail_in < 2 || stream_->next_in[1] == 0x8B);
      if (!another) {
        ended_ = true;
        break;
      }
      // inflateReset keeps the gzip mode and leaves next_in in place, so the next member's header
      // is read from there.
      inflateReset(stream_.get());
      continue;
    }
    // No input left and the source ended means truncated data; otherwise Z_BUF_ERROR only means
    // zlib needs more input, and the loop refills.
    if (status == Z_BUF_ERROR && stream_->avail_in == 0 && source_ended_) {
      return fail("the compressed data ends early");
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      return fail(stream_->msg ? stream_->msg : "damaged compressed data");
    }
  }
  return room - stream_->avail_out;
}

Result<void> GzipStream::read_to_end() {
  std::array<std::uint8_t, 32 * 1024> scratch;
  for (;;) {
    auto read = this->read(scratch);
    if (!read) return read.error();
    if (read.value() == 0) return {};
  }
}

}  // namespace shell
