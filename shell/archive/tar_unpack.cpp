#include "shell/archive/tar_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "shell/archive/tar_entry_name.hpp"
#include "shell/core/os/os_error.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

struct WriterFree {
  void operator()(archive* writer) const {
    // Closing runs libarchive's deferred folder fix-ups, deepest first.
    archive_write_close(writer);
    archive_write_free(writer);
  }
};

std::string archive_text(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text ? text : fallback;
}

bool is_inside(const fs::path& path, const fs::path& root) {
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

// The folder that relative's entry lands in, resolved through the links on
// disk as far as it exists, must lie inside root.
Result<void> require_inside(const fs::path& root, const std::string& relative) {
  std::error_code error;
  const fs::path parent = fs::weakly_canonical((root / relative).parent_path(), error);
  if (error || !is_inside(parent, root)) {
    return fail("trying to unpack outside of destination path: " + root.string());
  }
  return {};
}

// Only the owner-write bit counts; folders stay writable, so that their
// entries can be written and a later install can remove them.
void normalise_entry(archive_entry* entry) {
  const auto type = archive_entry_filetype(entry);
  const bool hard_link = archive_entry_hardlink(entry) != nullptr;
  if (!hard_link && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
    archive_entry_set_filetype(entry, AE_IFREG);
  }
  if (type == AE_IFDIR) {
    archive_entry_set_perm(entry, 0755);
    archive_entry_unset_mtime(entry);
    archive_entry_unset_atime(entry);
  } else {
    archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0200) ? 0644 : 0444);
    time_t seconds = archive_entry_mtime(entry);
    long nanoseconds = archive_entry_mtime_nsec(entry);
    if (!archive_entry_mtime_is_set(entry) || (seconds == 0 && nanoseconds == 0)) {
      seconds = 1;
      nanoseconds = 0;
    }
    archive_entry_set_mtime(entry, seconds, nanoseconds);
    archive_entry_set_atime(entry, seconds, nanoseconds);
  }
  archive_entry_unset_ctime(entry);
  archive_entry_unset_birthtime(entry);
  archive_entry_set_uid(entry, 0);
  archive_entry_set_gid(entry, 0);
  archive_entry_set_uname(entry, nullptr);
  archive_entry_set_gname(entry, nullptr);
  archive_entry_set_fflags(entry, 0, 0);
  archive_entry_acl_clear(entry);
  archive_entry_xattr_clear(entry);
}

Result<void> copy_data(archive* reader, archive* writer) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int read = archive_read_data_block(reader, &block, &size, &offset);
    if (read == ARCHIVE_EOF) return {};
    if (read < ARCHIVE_WARN) return fail(archive_text(reader, "damaged archive data"));
    // A write that fails or falls short (a full disk) comes back as a
    // warning; the entry would stay with a hole.
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return fail(archive_text(writer, "cannot write an entry"));
    }
  }
}

constexpr std::uint64_t kBlock = 4096;

// What an entry takes on disk, as the budget counts it.
std::uint64_t disk_cost(archive_entry* entry) {
  const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
  const auto bytes = static_cast<std::uint64_t>(std::max<la_int64_t>(size, 0));
  if (bytes > std::numeric_limits<std::uint64_t>::max() - 2 * kBlock) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return (bytes + kBlock - 1) / kBlock * kBlock + kBlock;
}

}  // namespace

Result<UnpackBudget> budget_within_free_space(const std::string& folder, UnpackBudget most,
                                              UnpackBudget spare) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return fail(describe_last_os_error());
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  // A file system without inode counts (some report 0 of 0) sets no bound.
  const std::uint64_t free_entries = info.f_files == 0 ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(info.f_favail);
  const auto less = [](std::uint64_t have, std::uint64_t keep) {
    return have > keep ? have - keep : 0;
  };
  return UnpackBudget{std::min(most.bytes, less(free_bytes, spare.bytes)),
                      std::min(most.entries, less(free_entries, spare.entries))};
}

Result<void> unpack_archive_entries(archive* in, const std::string& destination,
                                    UnpackBudget budget) {
  std::error_code error;
  fs::create_directories(destination, error);
  if (error) return fail(describe_os_error(error.value()));
  const fs::path root = fs::canonical(destination, error);
  if (error) return fail(describe_os_error(error.value()));

  // Entry names are joined to the canonical destination after they were
  // made relative, so every name handed to the writer is absolute by
  // construction and refusing absolute names would refuse them all; the
  // rewrite above does that job. The writer still refuses ".." and any
  // write through a link.
  std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(in, &entry);
    if (next == ARCHIVE_EOF) break;
    if (next < ARCHIVE_WARN) return fail(archive_text(in, "damaged archive"));

    const auto relative =
        tar_entry_relative_name(archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
    if (!relative) continue;  // the reader skips the entry's data
    if (auto inside = require_inside(root, *relative); !inside) return inside;

    if (const char* link = archive_entry_hardlink(entry)) {
      const auto target = tar_entry_relative_name(link);
      if (!target) return fail("trying to unpack outside of destination path: " + root.string());
      if (auto inside = require_inside(root, *target); !inside) return inside;
      archive_entry_copy_hardlink(entry, (root / *target).c_str());
    }
    // Counted from the sizes the entries declare, before any of their data is
    // read, so a small archive that inflates to a flood stops at once.
    const std::uint64_t cost = disk_cost(entry);
    if (cost > budget.bytes || budget.entries == 0) {
      return fail("the archive unpacks to more than there is room for");
    }
    budget.bytes -= cost;
    --budget.entries;
    normalise_entry(entry);
    archive_entry_copy_pathname(entry, (root / *relative).c_str());

    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return fail(archive_text(writer.get(), "cannot write an entry"));
    }
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(in, writer.get()); !copied) return copied;
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return fail(archive_text(writer.get(), "cannot finish an entry"));
    }
  }
  return {};
}

Result<void> tar_unpack(GzipTarReader& reader, const std::string& destination,
                        UnpackBudget budget) {
  auto unpacked = unpack_archive_entries(reader.handle(), destination, budget);
  // The reader's own failure tells more than the tar reader's report of it.
  if (!unpacked) return reader.stream_failure() ? *reader.stream_failure() : unpacked.error();
  return reader.finish();
}

}  // namespace shell
