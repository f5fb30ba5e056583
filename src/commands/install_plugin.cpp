#include "commands/install_plugin.hpp"

#include <filesystem>
#include <optional>
#include <span>

#include "commands/plugin_files.hpp"
#include "commands/read_file.hpp"
#include "shell/archive/gzip_integrity.hpp"
#include "shell/archive/gzip_tar_reader.hpp"
#include "shell/archive/tar_unpack.hpp"
#include "shell/core/os/print_line.hpp"
#include "shell/core/os/replace_file.hpp"
#include "shell/net/http_client.hpp"
#include "shell/services/store/settings_store_service.hpp"

namespace connector {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPluginFolderName = "com.brevindelworks.qorv.plugin";
constexpr const char* kArchivePath =
    "/brevindel-releases/qorv/plugin/com.brevindelworks.qorv.plugin.tar.gz";

// The show folder: the path without its last component ("" for a bare file
// name, the working folder); nothing for the empty path or a root.
std::optional<fs::path> show_folder_of(const std::string& show_file) {
  std::string trimmed = show_file;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const fs::path path(trimmed);
  if (path.empty() || path == path.root_path()) return std::nullopt;
  return path.parent_path();
}

bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Unpacks into a private folder inside plugins and swaps the result in only
// when the whole archive unpacked, so a damaged archive keeps the old plugin.
// Entries beside the plugin folder land in plugins as well, merged there
// after the plugin folder was replaced.
shell::Result<void> replace_plugin_folder(shell::GzipTarReader& archive, const fs::path& plugins) {
  const fs::path plugin_folder = plugins / kPluginFolderName;
  std::error_code error;
  const auto existing = fs::symlink_status(plugin_folder, error);
  if (fs::exists(existing) && !fs::is_directory(existing) && !fs::is_symlink(existing)) {
    return shell::fail("Error deleting plugin folder");
  }
  auto staging = StagingFolder::create(plugins, std::string(".") + kPluginFolderName + ".");
  if (!staging) return shell::fail("Error unpacking plugin");
  if (auto unpacked = shell::tar_unpack(archive, staging.value().path().string()); !unpacked) {
    return shell::fail("Error unpacking plugin");
  }
  if (path_exists(plugin_folder) || fs::is_symlink(existing)) {
    if (auto removed = remove_folder_tree(plugin_folder); !removed) {
      return shell::fail("Error deleting plugin folder");
    }
  }
  if (auto moved = move_entries_into(staging.value().path(), plugins); !moved) {
    return shell::fail("Error unpacking plugin");
  }
  return {};
}

}  // namespace

PluginSource built_in_plugin_source() {
  return {std::string("https://") + CONNECTOR_RELEASE_HOST + kArchivePath,
          shell::build_extra_ca_file()};
}

shell::Result<void> install_plugin(shell::App& app) {
  return install_plugin_from(app, built_in_plugin_source());
}

shell::Result<void> install_plugin_from(shell::App& app, const PluginSource& source) {
  auto store = shell::store_find_open(app, "settings.json");
  if (!store) return shell::fail("Store not configured");
  auto brevindel = shell::store_get(*store, "brevindel");
  if (!brevindel) return shell::fail("Brevindel not configured");
  auto qorv = shell::store_get(*store, "qorv");
  if (!qorv) return shell::fail("Qorv file not configured");
  if (!qorv->is_string()) return shell::fail("Expected a string in JSON value");
  const std::string show_file = qorv->get<std::string>();

  const auto show_folder = show_folder_of(show_file);
  if (!show_folder) return shell::fail("Failed to get parent directory");
  const fs::path plugins = *show_folder / "plugins";
  if (!path_exists(plugins)) return shell::fail("Plugins folder not found");

  shell::HttpClientSettings download_settings;
  download_settings.extra_ca_file = source.extra_ca_file;
  auto downloader = shell::HttpClient::create(download_settings);
  if (!downloader) return shell::fail("Error downloading plugin");
  auto download = downloader.value().get(source.archive_url);
  if (!download || download.value()->status() != 200) {
    return shell::fail("Error downloading plugin");
  }
  auto body = download.value()->read_bytes();
  if (!body) return shell::fail("Error downloading plugin");
  download.value().reset();

  const std::span<const std::uint8_t> compressed(body.value());
  auto archive = shell::GzipTarReader::open(compressed);
  if (!archive) return shell::fail("Error unpacking plugin");
  // A damaged stream is refused whole, before anything on disk changes.
  if (!shell::verify_gzip_stream(compressed)) return shell::fail("Error unpacking plugin");
  if (auto replaced = replace_plugin_folder(*archive.value(), plugins); !replaced) return replaced;
  archive.value().reset();
  body.value() = {};

  shell::print_line("Reading qorv from " + show_file);
  auto show_text = read_file(show_file);
  if (!show_text) return shell::fail("Error reading qorv file");

  shell::HttpClientSettings server_settings;
  server_settings.extra_ca_file = source.extra_ca_file;
  auto client = shell::HttpClient::create(server_settings);
  if (!client) return client.error();
  if (!brevindel->is_string()) return shell::fail("Expected a string in JSON value");

  shell::HttpRequest request;
  request.method = "POST";
  request.url = "http://" + brevindel->get<std::string>() + ":8000/gamecontrol/qorv/plugin";
  request.set_header("Content-Type", "application/json");
  request.set_json_body(show_text.value());
  auto answer = client.value().send(request);
  if (!answer) return shell::fail("Failed to send post request");
  if (answer.value()->status() != 200) return shell::fail("Error updating plugin");

  auto new_show = answer.value()->read_text();
  if (!new_show) return shell::fail("Error parsing response");
  // A failed write leaves the former show file whole, never a truncated one.
  const std::string& text = new_show.value();
  return shell::replace_file_contents(
      show_file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace connector
