#include "shell/archive/gzip_integrity.hpp"

#include <zlib.h>

#include <array>
#include <limits>

namespace shell {

Result<void> verify_gzip_stream(std::span<const std::uint8_t> body) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return fail("out of memory");
  std::array<std::uint8_t, 32 * 1024> scratch;
  std::size_t offset = 0;
  Result<void> outcome;
  for (;;) {
    if (stream.avail_in == 0 && offset < body.size()) {
      const std::size_t size =
          std::min<std::size_t>(body.size() - offset, std::numeric_limits<uInt>::max());
      stream.next_in = const_cast<Bytef*>(body.data() + offset);
      stream.avail_in = static_cast<uInt>(size);
      offset += size;
    }
    stream.next_out = scratch.data();
    stream.avail_out = static_cast<uInt>(scratch.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      // Another member may follow; anything else after the stream is ignored,
      // as the unpacker ignores it.
      const std::size_t rest = stream.avail_in + (body.size() - offset);
      const std::uint8_t* next = stream.next_in;
      if (rest >= 2 && stream.avail_in >= 2 && next[0] == 0x1F && next[1] == 0x8B) {
        inflateReset(&stream);
        continue;
      }
      break;
    }
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && offset == body.size()) {
      outcome = fail("the compressed data ends early");
      break;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      outcome = fail(stream.msg ? stream.msg : "damaged compressed data");
      break;
    }
  }
  inflateEnd(&stream);
  return outcome;
}

}  // namespace shell
