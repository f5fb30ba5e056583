/*
 * Opens a zip archive held in memory with libarchive, zip format only, and hands back a reader
 * that owns the handle, which its destructor frees.
 */
#include "shell/archive/zip_reader.hpp"

namespace shell {

ZipReader::~ZipReader() {
  if (archive_) archive_read_free(archive_);
}

Result<std::unique_ptr<ZipReader>> ZipReader::open(std::span<const std::uint8_t> body) {
  std::unique_ptr<ZipReader> reader(new ZipReader());
  reader->archive_ = archive_read_new();
  if (!reader->archive_) return fail("out of memory");
  // Zip only, and no filter: a package is never anything else.
  archive_read_support_format_zip(reader->archive_);
  // On failure the unique_ptr drops the reader, whose destructor frees the handle.
  if (archive_read_open_memory(reader->archive_, body.data(), body.size()) != ARCHIVE_OK) {
    const char* text = archive_error_string(reader->archive_);
    return fail(text ? text : "not a zip archive");
  }
  return reader;
}

}  // namespace shell
