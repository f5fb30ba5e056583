#pragma once

#include <string>

#include "shell/archive/gzip_tar_reader.hpp"
#include "shell/core/result.hpp"

namespace shell {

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
// files. A data error stops the unpack; what was written stays.
Result<void> unpack_archive_entries(archive* reader, const std::string& destination);

// unpack_archive_entries for a gzip-compressed tar.
Result<void> tar_unpack(GzipTarReader& reader, const std::string& destination);

}  // namespace shell
