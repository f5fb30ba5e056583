// Builds gzip-compressed tar archives and zip archives in memory, hostile
// ones included.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
#include <string>
#include <vector>

namespace testing_support {

// `data` is used only by files and `link` only by symbolic and hard links.
struct TarEntry {
  std::string name;
  char kind = 'f';  // f file, d folder, l symbolic link, h hard link, p pipe
  std::string data;
  std::string link;
  unsigned mode = 0644;
  // A fixed default time keeps the archive bytes independent of the clock.
  time_t mtime = 1'700'000'000;
};

inline TarEntry file(std::string name, std::string data, unsigned mode = 0644,
                     time_t mtime = 1'700'000'000) {
  return TarEntry{std::move(name), 'f', std::move(data), "", mode, mtime};
}
inline TarEntry folder(std::string name, unsigned mode = 0755) {
  return TarEntry{std::move(name), 'd', "", "", mode, 1'700'000'000};
}
inline TarEntry symlink(std::string name, std::string target) {
  return TarEntry{std::move(name), 'l', "", std::move(target), 0777, 1'700'000'000};
}
inline TarEntry hardlink(std::string name, std::string target) {
  return TarEntry{std::move(name), 'h', "", std::move(target), 0644, 1'700'000'000};
}
inline TarEntry pipe(std::string name) {
  return TarEntry{std::move(name), 'p', "", "", 0644, 1'700'000'000};
}

enum class TarFormat { Pax, Gnu };

// Writes the entries through a writer whose format is set, into a string.
inline std::string write_archive(archive* writer, const std::vector<TarEntry>& entries) {
  std::string out;
  // The last block is not padded, so the output ends right after the final record.
  archive_write_set_bytes_in_last_block(writer, 1);
  // The only callback given is the write callback, which appends each chunk to `out`.
  archive_write_open2(
      writer, &out, nullptr,
      [](archive*, void* sink, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(sink)->append(static_cast<const char*>(data), size);
        // Returning the full size tells libarchive that every byte was taken.
        return static_cast<la_ssize_t>(size);
      },
      nullptr, nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_mtime(entry, e.mtime, 0);
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case 'd':
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case 'l':
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link.c_str());
        break;
      case 'h':
        // A hard link is written as a regular entry that names its target and sets no size.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link.c_str());
        break;
      case 'p':
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
      default:
        archive_entry_set_filetype(entry, AE_IFREG);
        // Only plain files get a size, and only they get data written after the header.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    }
    archive_write_header(writer, entry);
    if (e.kind == 'f') archive_write_data(writer, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  // The writer is freed here, so callers hand it over and must not use it after the call.
  archive_write_free(writer);
  return out;
}

inline std::string make_tar_gz(const std::vector<TarEntry>& entries,
                               TarFormat format = TarFormat::Pax) {
  archive* writer = archive_write_new();
  if (format == TarFormat::Gnu) {
    // Writes the GNU tar format instead of restricted pax.
    archive_write_set_format_gnutar(writer);
  } else {
    archive_write_set_format_pax_restricted(writer);
  }
  archive_write_add_filter_gzip(writer);
  return write_archive(writer, entries);
}

// The entries as an uncompressed tar.
inline std::string make_tar(const std::vector<TarEntry>& entries) {
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  return write_archive(writer, entries);
}

// bytes as one gzip member.
inline std::string gzip(const std::string& bytes) {
  archive* writer = archive_write_new();
  // The raw format writes one entry's bytes with no tar header, so the name "data" does not appear
  // in the output.
  archive_write_set_format_raw(writer);
  archive_write_add_filter_gzip(writer);
  return write_archive(writer, {file("data", bytes)});
}

inline std::string make_zip(const std::vector<TarEntry>& entries) {
  archive* writer = archive_write_new();
  // The same entries, written as a zip.
  archive_write_set_format_zip(writer);
  return write_archive(writer, entries);
}

// The names as a tar reader lists them, to prove a hostile name was kept.
inline std::vector<std::string> tar_gz_names(const std::string& bytes) {
  std::vector<std::string> names;
  archive* reader = archive_read_new();
  archive_read_support_filter_gzip(reader);
  archive_read_support_format_tar(reader);
  archive_read_open_memory(reader, bytes.data(), bytes.size());
  archive_entry* entry = nullptr;
  // Listing stops at the first header that does not read as ARCHIVE_OK.
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    names.emplace_back(archive_entry_pathname(entry));
  }
  archive_read_free(reader);
  return names;
}

}  // namespace testing_support
