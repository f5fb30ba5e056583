#pragma once

#include <filesystem>
#include <string>

#include "shell/core/result.hpp"

namespace connector {

// Removes a folder and everything below it, read-only entries included; a
// link is removed itself, never followed. Anything else there fails.
shell::Result<void> remove_folder_tree(const std::filesystem::path& folder);

// A fresh folder inside parent that only this user can enter, removed with
// all it holds when the object goes, unless it is gone already.
class StagingFolder {
 public:
  static shell::Result<StagingFolder> create(const std::filesystem::path& parent,
                                             const std::string& prefix);
  StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder();
  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder on disk when the object goes.
  void keep() { path_.clear(); }

 private:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Moves every entry of from into into: folders are merged with folders of
// the same name, anything else replaces what lies there. Links in into are
// replaced, never followed.
shell::Result<void> move_entries_into(const std::filesystem::path& from,
                                      const std::filesystem::path& into);

}  // namespace connector
