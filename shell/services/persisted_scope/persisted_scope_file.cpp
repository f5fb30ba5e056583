/*
 * Reads and writes the file that keeps the runtime file-system scope: a JSON object with two lists
 * of absolute-path globs, one allowed and one forbidden. parse_persisted_scope checks the text and
 * either returns both lists or fails with what is wrong. format_persisted_scope writes the lists
 * back, leaving out globs that are not UTF-8. read_persisted_scope treats a missing file as no
 * saved scope. write_persisted_scope makes the folder before it replaces the file's contents.
 */
#include "shell/services/persisted_scope/persisted_scope_file.hpp"

#include <cerrno>
#include <filesystem>
#include <span>

#include "shell/core/ipc/json.hpp"
#include "shell/core/ipc/json_read.hpp"
#include "shell/core/ipc/json_text.hpp"
#include "shell/core/os/base_folders.hpp"
#include "shell/core/os/os_error.hpp"
#include "shell/core/os/read_whole_file.hpp"
#include "shell/core/os/replace_file.hpp"
#include "shell/core/os/utf8.hpp"

namespace shell {
namespace {

constexpr const char* kAllowed = "allowed_paths";
constexpr const char* kForbidden = "forbidden_patterns";

// A missing member is an empty list. A member that is not an array fails, and so does any entry
// that is not a string starting with "/", so one bad entry refuses the whole file.
Result<std::vector<std::string>> globs(const Json& file, const char* member) {
  const auto it = file.find(member);
  if (it == file.end()) return std::vector<std::string>();
  if (!it->is_array()) return fail(std::string("`") + member + "` is not a list");
  std::vector<std::string> list;
  for (const auto& entry : *it) {
    if (!entry.is_string() || !entry.get<std::string>().starts_with('/')) {
      return fail(std::string("`") + member + "` holds an entry that is no absolute path");
    }
    list.push_back(entry.get<std::string>());
  }
  return list;
}

// A path that is not UTF-8 cannot be written as JSON text as it is, and with
// its bytes replaced it would name another path than the one picked: it
// holds for this run only.
std::vector<std::string> writable(const std::vector<std::string>& globs) {
  std::vector<std::string> kept;
  for (const auto& glob : globs) {
    if (is_valid_utf8(glob)) kept.push_back(glob);
  }
  return kept;
}

}  // namespace

Result<std::string> persisted_scope_path(const Identity& identity) {
  auto folder = resolve_base_folder(BaseFolder::AppData, identity);
  if (!folder) return folder.error();
  return folder.value() + "/.persisted-scope";
}

std::string format_persisted_scope(const RuntimeScope::Entries& entries) {
  return json_text(
      Json{{kAllowed, writable(entries.allowed)}, {kForbidden, writable(entries.forbidden)}}, 2);
}

Result<RuntimeScope::Entries> parse_persisted_scope(std::string_view text) {
  const auto file = read_json(text);
  if (!file) return fail("it is not JSON");
  if (!file->is_object()) return fail("it is not a JSON object");
  auto allowed = globs(*file, kAllowed);
  if (!allowed) return allowed.error();
  auto forbidden = globs(*file, kForbidden);
  if (!forbidden) return forbidden.error();
  // The entries are built only after both lists have passed, so a failure in either one yields no
  // partial scope.
  return RuntimeScope::Entries{std::move(allowed.value()), std::move(forbidden.value())};
}

Result<std::optional<RuntimeScope::Entries>> read_persisted_scope(const std::string& path) {
  int error_number = 0;
  auto text = read_whole_file(path, &error_number);
  if (!text) {
    // Only ENOENT counts as no saved scope. Any other read error is returned, so the caller can
    // tell a missing file from one it could not read.
    if (error_number == ENOENT) return std::optional<RuntimeScope::Entries>();
    return text.error();
  }
  auto entries = parse_persisted_scope(text.value());
  if (!entries) return entries.error();
  return std::optional<RuntimeScope::Entries>(std::move(entries.value()));
}

Result<void> write_persisted_scope(const std::string& path, const RuntimeScope::Entries& entries) {
  std::error_code error;
  // create_directories succeeds with no change when the folder already exists. Any failure is
  // reported through its errno description before a write is tried.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) return fail(describe_os_error(error.value()));
  const std::string text = format_persisted_scope(entries);
  return replace_file_contents(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace shell
