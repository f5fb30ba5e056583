#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/ipc/json.hpp"

namespace shell {

// What one watch looks at in one folder: some of its entries by name, or all
// of them when the folder itself is watched.
struct WatchedFolder {
  std::string folder;  // as the watched path wrote it
  std::set<std::string, std::less<>> names;
  bool whole = false;
};

// The change records a folder watch asks the system for: entries created,
// removed, renamed, and their content, size, times and attributes changed.
// Reads are not changes.
std::uint32_t watched_changes();

// The page's events for one change record of the folder, in order: one per
// kind of change the record carries, each {"type", "paths": [folder + "/" +
// name], "attrs": {}}. None for a record about an entry that is not watched
// or one without an entry (the folder's own fate, an overflow).
std::vector<Json> events_of_record(const WatchedFolder& watched, std::uint32_t mask,
                                   std::string_view name);

}  // namespace shell
