#include "commands/plugin_files.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "shell/core/os/os_error.hpp"

namespace connector {
namespace fs = std::filesystem;

namespace {

shell::Error os_failure(const std::error_code& error) {
  return shell::fail(shell::describe_os_error(error.value()));
}

}  // namespace

shell::Result<void> remove_folder_tree(const fs::path& folder) {
  std::error_code error;
  const auto status = fs::symlink_status(folder, error);
  if (error) return os_failure(error);
  if (fs::is_symlink(status)) {
    fs::remove(folder, error);
  } else if (fs::is_directory(status)) {
    fs::remove_all(folder, error);
  } else {
    return shell::fail(shell::describe_os_error(ENOTDIR));
  }
  if (error) return os_failure(error);
  return {};
}

shell::Result<StagingFolder> StagingFolder::create(const fs::path& parent,
                                                   const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return shell::fail(shell::describe_last_os_error());
  return StagingFolder(fs::path(buffer.data()));
}

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  // Only leftovers of a failed or finished install are here; a folder that
  // cannot be removed now is left for the next install to ignore.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

shell::Result<void> move_entries_into(const fs::path& from, const fs::path& into) {
  std::error_code error;
  for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
    const fs::path source = it->path();
    const fs::path target = into / source.filename();
    const bool source_is_folder = it->is_directory(error) && !it->is_symlink(error);
    const auto target_status = fs::symlink_status(target, error);
    error.clear();
    if (source_is_folder && fs::is_directory(target_status)) {
      if (auto merged = move_entries_into(source, target); !merged) return merged;
      continue;
    }
    // rename replaces a file or link; an empty folder is removed first, a
    // folder with entries stays and the move fails.
    if (fs::is_directory(target_status) || (source_is_folder && fs::exists(target_status))) {
      fs::remove(target, error);
      if (error) return os_failure(error);
    }
    fs::rename(source, target, error);
    if (error) return os_failure(error);
  }
  if (error) return os_failure(error);
  return {};
}

}  // namespace connector
