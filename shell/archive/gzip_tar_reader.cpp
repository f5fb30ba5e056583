#include "shell/archive/gzip_tar_reader.hpp"

#include <archive.h>

#include <algorithm>

namespace shell {
namespace {

constexpr std::size_t kReadBlock = 32 * 1024;

}  // namespace

GzipTarReader::GzipTarReader(std::span<const std::uint8_t> body) : body_(body) {}

GzipTarReader::~GzipTarReader() {
  if (archive_) archive_read_free(archive_);
}

la_ssize_t GzipTarReader::read_block(archive*, void* self, const void** block) {
  auto& reader = *static_cast<GzipTarReader*>(self);
  const std::size_t size = std::min(kReadBlock, reader.body_.size() - reader.offset_);
  *block = reader.body_.data() + reader.offset_;
  reader.offset_ += size;
  return static_cast<la_ssize_t>(size);
}

Result<std::unique_ptr<GzipTarReader>> GzipTarReader::open(std::span<const std::uint8_t> body) {
  // Magic 1F 8B and method 8 (deflate); libarchive checks the rest of the
  // header (flags, optional fields, header check sum) while it bids.
  if (body.size() < 3 || body[0] != 0x1F || body[1] != 0x8B || body[2] != 0x08) {
    return fail("not a gzip stream");
  }
  std::unique_ptr<GzipTarReader> reader(new GzipTarReader(body));
  reader->archive_ = archive_read_new();
  if (!reader->archive_) return fail("out of memory");
  archive_read_support_filter_gzip(reader->archive_);
  archive_read_support_format_tar(reader->archive_);
  if (archive_read_open(reader->archive_, reader.get(), nullptr, &GzipTarReader::read_block,
                        nullptr) != ARCHIVE_OK) {
    return fail(archive_error_string(reader->archive_) ? archive_error_string(reader->archive_)
                                                       : "not a gzip stream");
  }
  bool gzip = false;
  for (int i = 0; i < archive_filter_count(reader->archive_); ++i) {
    gzip = gzip || archive_filter_code(reader->archive_, i) == ARCHIVE_FILTER_GZIP;
  }
  if (!gzip) return fail("not a gzip stream");
  return reader;
}

}  // namespace shell
