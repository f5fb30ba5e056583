#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/ipc/json.hpp"
#include "shell/core/ipc/resource_table.hpp"
#include "shell/core/result.hpp"

namespace shell {

// One key-value store: a table in memory, the file it is saved to and its
// saving mode. Every operation holds the store's lock, a save for the whole
// of the write, so readers on other threads see whole tables only.
class SettingsStore : public Resource {
 public:
  SettingsStore(std::string path, bool auto_save);

  const std::string& path() const { return path_; }
  bool auto_save() const { return auto_save_; }

  // Replaces the table with the file's members; a file that is missing,
  // unreadable or not one JSON object leaves the table empty.
  void load_or_empty();
  // Replaces the table with the file's members, or fails and keeps the table.
  Result<void> reload();
  // Creates the missing folders and writes the whole table to the file. A
  // file that was there but could not be read as a table is first moved
  // aside whole (see keep_damaged_file), which is said on standard error; if
  // that fails, so does the save, and the file stays as it was.
  Result<void> save();

  std::optional<Json> get(const std::string& key) const;
  void set(const std::string& key, Json value);
  bool has(const std::string& key) const;
  bool erase(const std::string& key);
  void clear();
  std::vector<std::string> keys() const;
  std::vector<Json> values() const;
  std::vector<std::pair<std::string, Json>> entries() const;
  std::size_t length() const;

 private:
  const std::string path_;
  const bool auto_save_;
  // The file's table, or why not; a file that is there but unusable is
  // noted in damage_. Under the lock.
  Result<Json> read_file();

  mutable std::mutex mutex_;
  Json table_ = Json::object();
  // Why the file, when last read, was there but not a table; it is moved
  // aside before the next save.
  std::optional<std::string> damage_;
};

}  // namespace shell
