#include "shell/archive/gzip_tar_reader.hpp"

#include <archive.h>

#include <cerrno>
#include <utility>

namespace shell {
namespace {

// What the tar reader is handed at a time: large enough that a big file's
// data passes in few turns, small enough to stay in cache.
constexpr std::size_t kInflatedBlock = 128 * 1024;

}  // namespace

GzipTarReader::GzipTarReader(ByteSource compressed)
    : stream_(std::move(compressed)), block_(kInflatedBlock) {}

GzipTarReader::~GzipTarReader() {
  if (archive_) archive_read_free(archive_);
}

la_ssize_t GzipTarReader::read_block(archive* a, void* self, const void** block) {
  auto& reader = *static_cast<GzipTarReader*>(self);
  auto read = reader.stream_.read(reader.block_);
  if (!read) {
    reader.stream_failure_ = read.error();
    archive_set_error(a, EIO, "%s", read.error().message.c_str());
    return ARCHIVE_FATAL;
  }
  *block = reader.block_.data();
  return static_cast<la_ssize_t>(read.value());
}

Result<std::unique_ptr<GzipTarReader>> GzipTarReader::open(ByteSource compressed) {
  std::unique_ptr<GzipTarReader> reader(new GzipTarReader(std::move(compressed)));
  if (auto opened = reader->stream_.open(); !opened) return opened.error();
  reader->archive_ = archive_read_new();
  if (!reader->archive_) return fail("out of memory");
  // The stream is inflated here, so the tar reader sees plain tar.
  archive_read_support_format_tar(reader->archive_);
  if (archive_read_open(reader->archive_, reader.get(), nullptr, &GzipTarReader::read_block,
                        nullptr) != ARCHIVE_OK) {
    if (reader->stream_failure_) return *reader->stream_failure_;
    const char* text = archive_error_string(reader->archive_);
    return fail(text ? text : "not a tar archive");
  }
  return reader;
}

Result<std::unique_ptr<GzipTarReader>> GzipTarReader::open(std::span<const std::uint8_t> body) {
  return open(whole_bytes(body));
}

Result<void> GzipTarReader::finish() {
  if (stream_failure_) return *stream_failure_;
  auto rest = stream_.read_to_end();
  if (!rest) stream_failure_ = rest.error();
  return rest;
}

}  // namespace shell
