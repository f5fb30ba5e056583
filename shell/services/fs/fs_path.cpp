/*
 * Turns the page's path text into an absolute path and checks it against a permission scope.
 * resolve_fs_path accepts plain paths or file URLs, rejects embedded NULs, joins relative text to
 * a base folder and normalizes it. check_fs_path requires the written path inside the scope, then
 * its link-resolved real path too. The real path may instead match the scope through a base
 * folder's own spelling when that folder's path runs through a link.
 */
#include "shell/services/fs/fs_path.hpp"

#include <filesystem>

#include "shell/core/acl/path_scope.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/os/percent_decode.hpp"

namespace shell {
namespace {

Result<std::string> path_of_file_url(std::string_view url) {
  std::string_view rest = url.substr(std::string_view("file:").size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = std::min(rest.find('/'), rest.size());
    const auto host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") {
      return fail("invalid file URL " + std::string(url) + ": it names another host");
    }
    rest.remove_prefix(slash);
  }
  rest = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  return percent_decode(rest);
}

// The same real path written under each base folder whose own path runs
// through a link, e.g. $HOME/.local/share/... when $HOME is a link.
std::vector<std::string> spellings_through_base_folders(const std::string& real,
                                                        const Identity& identity) {
  std::vector<std::string> spellings;
  // Base folder numbers are tried from 1 up to the first number with no folder; one that fails to
  // resolve is skipped.
  for (int number = 1;; ++number) {
    const auto folder = base_folder_from_number(number);
    if (!folder) break;
    auto written = resolve_base_folder(*folder, identity);
    if (!written) continue;
    const auto normal = normalize_absolute_path(written.value());
    std::error_code error;
    const auto linked = std::filesystem::weakly_canonical(written.value(), error).string();
    if (!normal || error || linked == *normal) continue;
    if (real == linked || real.starts_with(linked + "/")) {
      // E.g. a folder written /home/u that is really /data/u turns the real path /data/u/x into
      // /home/u/x.
      spellings.push_back(*normal + real.substr(linked.size()));
    }
  }
  return spellings;
}

}  // namespace

Result<std::string> resolve_fs_path(std::string_view path, std::optional<BaseFolder> base,
                                    const Identity& identity) {
  std::string text(path);
  if (path.starts_with("file:")) {
    auto from_url = path_of_file_url(path);
    if (!from_url) return from_url.error();
    text = std::move(from_url.value());
  }
  // Checked after percent-decoding, so "%00" in a URL is refused too.
  if (text.find('\0') != std::string::npos) return fail(std::string(kPathWithNul));
  if (!text.starts_with('/') && base) {
    auto folder = resolve_base_folder(*base, identity);
    if (!folder) return folder.error();
    // Empty text names the base folder itself.
    text = text.empty() ? folder.value() : folder.value() + "/" + text;
  }
  if (auto normal = normalize_absolute_path(text)) return *normal;
  // When normalizing yields nothing, the text is returned as written.
  return text;
}

bool fs_scope_admits_real(const std::string& real, const PermissionScope& scope,
                          const Identity& identity) {
  if (path_scope_allows(scope, real, identity)) return true;
  for (const auto& spelling : spellings_through_base_folders(real, identity)) {
    if (path_scope_allows(scope, spelling, identity)) return true;
  }
  return false;
}

Result<void> check_fs_path(const std::string& path, const PermissionScope& scope,
                           const Identity& identity) {
  if (!path_scope_allows(scope, path, identity)) return forbidden_path(path);
  std::error_code error;
  // weakly_canonical resolves links in the part of the path that exists and appends the rest
  // lexically, so a file not yet created can still be checked.
  const std::string real = std::filesystem::weakly_canonical(path, error).string();
  // A path whose links cannot be followed is not known to stay inside.
  if (error) return forbidden_path(path);
  if (real == path || fs_scope_admits_real(real, scope, identity)) return {};
  return forbidden_path(path);
}

}  // namespace shell
