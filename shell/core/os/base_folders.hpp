#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/identity.hpp"
#include "shell/core/result.hpp"

namespace shell {

// The numbers by which the page names the folders that relative paths are
// resolved against.
enum class BaseFolder : int {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
};

std::optional<BaseFolder> base_folder_from_number(std::int64_t number);

// "AppLocalData" and the like.
std::string_view base_folder_name(BaseFolder folder);

// The folder's absolute path on this system, by the XDG conventions: the
// application folders are the user's data, config and cache folders joined
// with the application identifier; AppLog is AppLocalData + "/logs";
// Executable is the user's own bin folder; Resource is the folder of the
// running executable. Nothing is created. Fails with a text that names the
// folder when the system does not say where it is.
Result<std::string> resolve_base_folder(BaseFolder folder, const Identity& identity);

}  // namespace shell
