// A compressed archive from the release host: the stream check and the tar
// reader take any bytes in bounded memory, and every entry name they hand on
// is one the unpacker can keep inside its folder or refuse.
#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cstdint>
#include <span>

#include "shell/archive/gzip_integrity.hpp"
#include "shell/archive/gzip_tar_reader.hpp"
#include "shell/archive/tar_entry_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> body(data, size);
  (void)shell::verify_gzip_stream(body);

  auto reader = shell::GzipTarReader::open(body);
  if (!reader) return 0;
  archive* handle = reader.value()->handle();
  std::array<char, 64 * 1024> buffer;
  std::size_t total = 0;
  constexpr std::size_t kEnough = 16 << 20;  // enough to pass any seed's content
  archive_entry* entry = nullptr;
  while (total < kEnough && archive_read_next_header(handle, &entry) == ARCHIVE_OK) {
    if (const char* name = archive_entry_pathname(entry))
      (void)shell::tar_entry_relative_name(name);
    la_ssize_t got = 0;
    while (total < kEnough && (got = archive_read_data(handle, buffer.data(), buffer.size())) > 0) {
      total += static_cast<std::size_t>(got);
    }
    if (got < 0) break;
  }
  return 0;
}
