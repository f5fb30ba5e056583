#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "shell/archive/gzip_tar_reader.hpp"
#include "shell/core/result.hpp"

namespace shell {

// How much an unpack may put on disk. Each entry counts as the blocks it
// takes: its size rounded up to 4 KiB, plus 4 KiB for the entry itself.
struct UnpackBudget {
  std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t entries = std::numeric_limits<std::uint64_t>::max();
};

// Within most, what leaves spare bytes and spare entries (inodes) free on the
// file system of folder, as it stands now.
Result<UnpackBudget> budget_within_free_space(const std::string& folder, UnpackBudget most,
                                              UnpackBudget spare);

// Unpacks every entry of an open archive reader below destination, which is
// created when missing. Whatever the entries say, nothing is written outside it:
// names are made relative (leading separators and "." dropped; ".." entries
// and empty names skipped), an entry whose folder resolves outside through
// links on disk stops the unpack ("trying to unpack outside of destination
// path: " + destination), and a hard link must point inside.
//
// Files and links get the entry's modification time as both times (a stored
// 0 becomes 1 s after the epoch); folders keep their own. Only the
// owner-write bit of a mode counts: without it a file is read-only. Owners,
// permissions beyond that, ACLs and extended attributes are not restored;
// entries of other kinds (devices, pipes, unknown) are written as regular
// files. A data error, a write that fails or falls short (a full disk), or an
// entry beyond the budget stops the unpack; what was written stays.
Result<void> unpack_archive_entries(archive* reader, const std::string& destination,
                                    UnpackBudget budget = {});

// unpack_archive_entries for a gzip-compressed tar, whose stream is then
// read to its end and checked whole.
Result<void> tar_unpack(GzipTarReader& reader, const std::string& destination,
                        UnpackBudget budget = {});

}  // namespace shell
