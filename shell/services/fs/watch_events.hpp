#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/ipc/json.hpp"

namespace shell {

// What one watch looks at in one folder: some of its entries, each for the
// watched paths that lead to it, or all of them when the folder itself is
// watched.
struct WatchedFolder {
  // The folder's path as the watch wrote it, when it is watched whole.
  std::optional<std::string> whole;
  // An entry's name, and the watched paths, as written, that lead to it.
  std::map<std::string, std::set<std::string>, std::less<>> entries;

  bool empty() const { return !whole && entries.empty(); }
};

// The change records a folder watch asks the system for: entries created,
// removed, renamed, and their content, size, times and attributes changed.
// Reads are not changes.
std::uint32_t watched_changes();

// The page's events for one change record of the folder, in order: for each
// watched path the entry stands for (the folder's path + "/" + name when the
// folder is watched whole), one per kind of change the record carries, each
// {"type", "paths": [that path], "attrs": {}}. None for a record about an
// entry that is not watched or one without an entry (the folder's own fate,
// an overflow).
std::vector<Json> events_of_record(const WatchedFolder& watched, std::uint32_t mask,
                                   std::string_view name);

}  // namespace shell
