#include "shell/services/store/store_path.hpp"

#include <filesystem>

#include "shell/core/os/base_folders.hpp"

namespace shell {

Result<std::string> resolve_store_path(const Identity& identity, std::string_view name) {
  auto folder = resolve_base_folder(BaseFolder::AppData, identity);
  if (!folder) return folder.error();
  // operator/ keeps an absolute name as it is; normalising makes "./a.json"
  // and "a.json" one store.
  return (std::filesystem::path(folder.value()) / name).lexically_normal().string();
}

}  // namespace shell
