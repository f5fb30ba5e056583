/*
 * Keeps one JSON object in memory and keeps it in step with its file. load_or_empty and reload
 * read the file through read_file, save writes the whole table back, and the other methods work on
 * the table alone. Every method takes mutex_, so file reads and writes run under the lock.
 * read_file notes in damage_ a file that exists but cannot be used, and the next save moves that
 * file aside before it writes.
 */
#include "shell/services/store/settings_store.hpp"

#include <cerrno>
#include <filesystem>
#include <span>
#include <system_error>

#include "shell/core/app/startup.hpp"
#include "shell/core/os/os_error.hpp"
#include "shell/core/os/read_whole_file.hpp"
#include "shell/core/os/replace_file.hpp"
#include "shell/services/store/damaged_file.hpp"
#include "shell/services/store/settings_file.hpp"

namespace shell {
SettingsStore::SettingsStore(std::string path, bool auto_save)
    : path_(std::move(path)), auto_save_(auto_save) {}

Result<Json> SettingsStore::read_file() {
  // This is cleared first, so that a good read, or a missing file, forgets damage noted by an
  // earlier read.
  damage_.reset();
  int error_number = 0;
  auto bytes = read_whole_file(path_, &error_number);
  if (!bytes) {
    // Nothing there, or a folder, which no save replaces either.
    if (error_number != ENOENT && error_number != ENOTDIR && error_number != EISDIR) {
      damage_ = bytes.error().message;
    }
    return bytes.error();
  }
  auto table = settings_from_file_text(bytes.value());
  if (!table) {
    damage_ = "not one JSON object";
    return fail("the file " + path_ + " does not hold one JSON object");
  }
  return std::move(*table);
}

void SettingsStore::load_or_empty() {
  std::lock_guard lock(mutex_);
  auto table = read_file();
  // Any read failure, damage included, starts the store from an empty object, whereas reload keeps
  // the old table.
  table_ = table ? std::move(table.value()) : Json::object();
}

Result<void> SettingsStore::reload() {
  std::lock_guard lock(mutex_);
  auto table = read_file();
  if (!table) return table.error();
  table_ = std::move(table.value());
  return {};
}

Result<void> SettingsStore::save() {
  std::lock_guard lock(mutex_);
  const auto folder = std::filesystem::path(path_).parent_path();
  // A bare file name has an empty parent, and no folder is created for it.
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(describe_os_error(error.value()));
  }
  if (damage_) {
    auto kept = keep_damaged_file(path_);
    if (!kept) return kept.error();
    if (kept.value()) {
      print_error_line("The settings file " + path_ + " could not be read (" + *damage_ +
                       "); it was kept as " + *kept.value() + " before saving over it.");
    }
    // This is reset even when kept holds nothing, which means the file had vanished and there is
    // nothing left to keep.
    damage_.reset();
  }
  const std::string text = settings_file_text(table_);
  return replace_file_contents(
      path_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<Json> SettingsStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = table_.find(key);
  if (it == table_.end()) return std::nullopt;
  return *it;
}

void SettingsStore::set(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  // operator[] adds the key when it is missing and replaces its value otherwise.
  table_[key] = std::move(value);
}

bool SettingsStore::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return table_.contains(key);
}

bool SettingsStore::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  return table_.erase(key) > 0;
}

void SettingsStore::clear() {
  std::lock_guard lock(mutex_);
  table_ = Json::object();
}

std::vector<std::string> SettingsStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, value] : table_.items()) names.push_back(name);
  return names;
}

std::vector<Json> SettingsStore::values() const {
  std::lock_guard lock(mutex_);
  std::vector<Json> all;
  for (const auto& value : table_) all.push_back(value);
  return all;
}

std::vector<std::pair<std::string, Json>> SettingsStore::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, Json>> all;
  for (const auto& [name, value] : table_.items()) all.emplace_back(name, value);
  return all;
}

std::size_t SettingsStore::length() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

}  // namespace shell
