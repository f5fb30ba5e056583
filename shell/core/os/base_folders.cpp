/*
 * Maps the page's folder numbers to names and to absolute paths on Linux. For each folder,
 * resolve_base_folder picks one way of finding it: an XDG variable with a path under home to fall
 * back on, a GLib user folder, the folder of the running executable, or an environment variable
 * alone. The application folders add the identifier to the data, config or cache folder. Every
 * failure comes back through unresolved, with the folder's name and the reason.
 */
#include "shell/core/os/base_folders.hpp"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace shell {
namespace {

// Indexed by folder number minus one, so the order must follow the enum: Audio = 1 is kNames[0]
// and Template = 23 is kNames[22]. The size also bounds base_folder_from_number.
constexpr std::array<std::string_view, 23> kNames = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template"};

Error unresolved(BaseFolder folder, std::string_view why) {
  return fail("cannot resolve the base folder " + std::string(base_folder_name(folder)) + ": " +
              std::string(why));
}

// An absolute path from the environment; XDG ignores relative ones.
std::optional<std::string> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_folder() {
  // HOME wins over the password database. Failing that, the user's entry is read with getpwuid_r,
  // and sysconf may report no size for its buffer (-1), hence the 16384 bytes to fall back on.
  if (auto home = absolute_env("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // Nothing on an error, on no entry, or on a home that is not absolute.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

// $variable when it is set to an absolute path, else home + fallback.
Result<std::string> xdg_folder(BaseFolder folder, const char* variable, const char* fallback) {
  if (auto value = absolute_env(variable)) return *value;
  auto home = home_folder();
  if (!home) return unresolved(folder, "the user has no home folder");
  // With XDG_DATA_HOME unset and HOME=/home/u, the data folder comes out as /home/u/.local/share.
  return *home + fallback;
}

Result<std::string> user_special_folder(BaseFolder folder, GUserDirectory which) {
  const char* path = g_get_user_special_dir(which);
  if (!path) return unresolved(folder, "the user's folders do not name it");
  return std::string(path);
}

Result<std::string> app_folder(BaseFolder folder, const Identity& identity,
                               Result<std::string> parent) {
  // A parent that failed passes its own error through, and that error already names this folder.
  if (!parent) return parent;
  if (identity.identifier.empty()) return unresolved(folder, "the application has no identifier");
  return parent.value() + "/" + identity.identifier;
}

Result<std::string> executable_folder(BaseFolder folder) {
  std::error_code error;
  // The parent of the link's target is returned: /opt/app/bin/shell gives /opt/app/bin.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return unresolved(folder, error.message());
  return executable.parent_path().string();
}

}  // namespace

std::optional<BaseFolder> base_folder_from_number(std::int64_t number) {
  // 0, negatives and anything above 23 are refused, so every value cast here is a named
  // enumerator.
  if (number < 1 || number > static_cast<std::int64_t>(kNames.size())) return std::nullopt;
  return static_cast<BaseFolder>(number);
}

std::string_view base_folder_name(BaseFolder folder) {
  // A value outside the enum, such as 0, wraps to an index of SIZE_MAX and gives "unknown".
  const auto index = static_cast<std::size_t>(folder) - 1;
  return index < kNames.size() ? kNames[index] : std::string_view("unknown");
}

Result<std::string> resolve_base_folder(BaseFolder folder, const Identity& identity) {
  using F = BaseFolder;
  auto data = [&] { return xdg_folder(folder, "XDG_DATA_HOME", "/.local/share"); };
  auto config = [&] { return xdg_folder(folder, "XDG_CONFIG_HOME", "/.config"); };
  auto cache = [&] { return xdg_folder(folder, "XDG_CACHE_HOME", "/.cache"); };
  switch (folder) {
    case F::Audio:
      return user_special_folder(folder, G_USER_DIRECTORY_MUSIC);
    case F::Cache:
      return cache();
    case F::Config:
      return config();
    case F::Data:
    // Both names resolve to the same XDG data folder.
    case F::LocalData:
      return data();
    case F::Document:
      return user_special_folder(folder, G_USER_DIRECTORY_DOCUMENTS);
    case F::Download:
      return user_special_folder(folder, G_USER_DIRECTORY_DOWNLOAD);
    case F::Picture:
      return user_special_folder(folder, G_USER_DIRECTORY_PICTURES);
    case F::Public:
      return user_special_folder(folder, G_USER_DIRECTORY_PUBLIC_SHARE);
    case F::Video:
      return user_special_folder(folder, G_USER_DIRECTORY_VIDEOS);
    case F::Resource:
      return executable_folder(folder);
    case F::Temp:
      // TMPDIR counts only when it is absolute; otherwise /tmp is used, so this case cannot fail.
      return absolute_env("TMPDIR").value_or("/tmp");
    case F::AppConfig:
      return app_folder(folder, identity, config());
    case F::AppData:
    case F::AppLocalData:
      return app_folder(folder, identity, data());
    case F::AppCache:
      return app_folder(folder, identity, cache());
    case F::AppLog: {
      auto local = app_folder(folder, identity, data());
      if (!local) return local;
      // With data folder /home/u/.local/share and identifier app, this gives
      // /home/u/.local/share/app/logs.
      return local.value() + "/logs";
    }
    case F::Desktop:
      return user_special_folder(folder, G_USER_DIRECTORY_DESKTOP);
    case F::Executable:
      return xdg_folder(folder, "XDG_BIN_HOME", "/.local/bin");
    case F::Font: {
      auto share = data();
      if (!share) return share;
      return share.value() + "/fonts";
    }
    case F::Home: {
      auto home = home_folder();
      if (!home) return unresolved(folder, "the user has no home folder");
      return *home;
    }
    case F::Runtime:
      // No fallback under home: without XDG_RUNTIME_DIR this folder fails rather than guess a
      // path.
      if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime;
      return unresolved(folder, "XDG_RUNTIME_DIR is not set");
    case F::Template:
      return user_special_folder(folder, G_USER_DIRECTORY_TEMPLATES);
  }
  // Reached only by a value outside the enum, since each enumerator returns inside the switch.
  return unresolved(folder, "unknown folder");
}

}  // namespace shell
