#include "commands/install_plugin.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "commands/plugin_files.hpp"
#include "commands/read_file.hpp"
#include "commands/show_spare_copy.hpp"
#include "program_facts.hpp"
#include "shell/archive/gzip_tar_reader.hpp"
#include "shell/archive/tar_unpack.hpp"
#include "shell/core/os/print_line.hpp"
#include "shell/core/os/replace_file.hpp"
#include "shell/net/http_client.hpp"
#include "shell/services/store/settings_store_service.hpp"

namespace connector {
namespace {

namespace fs = std::filesystem;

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

// The archive is unpacked as it arrives and never held whole; what it may
// bring is bounded instead: its compressed size, what it unpacks to, and the
// room it leaves on the plugins folder's file system.
constexpr std::uint64_t kLargestPluginArchive = std::uint64_t{512} << 20;
constexpr shell::UnpackBudget kMostUnpacked{std::uint64_t{1} << 30,
                                            std::numeric_limits<std::uint64_t>::max()};
constexpr shell::UnpackBudget kRoomLeftFree{std::uint64_t{64} << 20, 1024};
constexpr std::size_t kDownloadPiece = 256 << 10;
// The server's answer is the new show file, held in memory before it is written.
constexpr std::size_t kLargestServerAnswer = std::size_t{256} << 20;
// The waits for the archive's body, all together, have what one whole-body
// read would have.
constexpr std::chrono::seconds kNetworkWait{30};

// The archive's body as the unpacker pulls it, one piece at a time. A failure
// here is the download's, whatever the unpacker makes of it.
class ArchiveDownload {
 public:
  explicit ArchiveDownload(std::unique_ptr<shell::HttpResponse> response)
      : response_(std::move(response)) {}

  shell::Result<std::span<const std::uint8_t>> next_piece() {
    auto piece = response_->read_some(kDownloadPiece);
    if (!piece) return failed(piece.error());
    received_ += piece.value().size();
    if (received_ > kLargestPluginArchive) return failed(shell::fail("the archive is too large"));
    piece_ = std::move(piece).value();
    return std::span<const std::uint8_t>(piece_);
  }
  bool failed() const { return failed_; }

 private:
  shell::Error failed(shell::Error error) {
    failed_ = true;
    return error;
  }

  std::unique_ptr<shell::HttpResponse> response_;
  shell::Bytes piece_;
  std::uint64_t received_ = 0;
  bool failed_ = false;
};

shell::Error unpack_failure(const ArchiveDownload& download) {
  return shell::fail(download.failed() ? "Error downloading plugin" : "Error unpacking plugin");
}

// Unpacks into a private folder inside plugins and swaps the result in only
// when the whole archive unpacked, so a damaged archive keeps the old plugin.
// Entries beside the plugin folder are merged into plugins first; then the
// old plugin folder is set aside, the new one put in its place, and the old
// one removed. Any failure before that last step puts the old one back.
shell::Result<void> replace_plugin_folder(shell::GzipTarReader& archive,
                                          const ArchiveDownload& download,
                                          const fs::path& plugins) {
  const fs::path plugin_folder = plugins / facts::plugin_folder_name;
  std::error_code error;
  const auto existing = fs::symlink_status(plugin_folder, error);
  if (fs::exists(existing) && !fs::is_directory(existing) && !fs::is_symlink(existing)) {
    return shell::fail("Error deleting plugin folder");
  }
  auto staging = StagingFolder::create(plugins, "." + std::string(facts::plugin_folder_name) + ".");
  if (!staging) return shell::fail("Error unpacking plugin");
  const fs::path unpacked = staging.value().path() / "unpacked";
  const fs::path new_plugin = staging.value().path() / "new-plugin";
  const fs::path old_plugin = staging.value().path() / "old-plugin";

  auto budget = shell::budget_within_free_space(plugins.string(), kMostUnpacked, kRoomLeftFree);
  if (!budget) return shell::fail("Error unpacking plugin");
  if (!shell::tar_unpack(archive, unpacked.string(), budget.value())) {
    return unpack_failure(download);
  }

  const bool has_new_plugin =
      fs::exists(fs::symlink_status(unpacked / facts::plugin_folder_name, error));
  if (has_new_plugin) {
    fs::rename(unpacked / facts::plugin_folder_name, new_plugin, error);
    if (error) return shell::fail("Error unpacking plugin");
  }
  if (!move_entries_into(unpacked, plugins)) return shell::fail("Error unpacking plugin");

  const bool had_old_plugin = fs::exists(existing) || fs::is_symlink(existing);
  if (had_old_plugin) {
    fs::rename(plugin_folder, old_plugin, error);
    if (error) return shell::fail("Error deleting plugin folder");
  }
  if (has_new_plugin) {
    fs::rename(new_plugin, plugin_folder, error);
    if (error) {
      if (had_old_plugin) {
        std::error_code restore_error;
        fs::rename(old_plugin, plugin_folder, restore_error);
        // Never removed with the staging folder while it holds the only copy.
        if (restore_error) staging.value().keep();
      }
      return shell::fail("Error unpacking plugin");
    }
  }
  if (had_old_plugin && !remove_folder_tree(old_plugin)) {
    return shell::fail("Error deleting plugin folder");
  }
  return {};
}

}  // namespace

PluginSource built_in_plugin_source() {
  return {
      std::string("https://") + CONNECTOR_RELEASE_HOST + std::string(facts::plugin_archive_path),
      shell::build_extra_ca_file()};
}

shell::Result<void> install_plugin(shell::App& app) {
  return install_plugin_from(app, built_in_plugin_source());
}

shell::Result<void> install_plugin_from(shell::App& app, const PluginSource& source) {
  auto store = shell::store_find_open(app, facts::settings_file);
  if (!store) return shell::fail("Store not configured");
  auto brevindel = shell::store_get(*store, std::string(facts::settings_server_key));
  if (!brevindel) return shell::fail("Brevindel not configured");
  auto qorv = shell::store_get(*store, std::string(facts::settings_show_file_key));
  if (!qorv) return shell::fail("Qorv file not configured");
  if (!qorv->is_string()) return shell::fail("Expected a string in JSON value");
  const std::string show_file = qorv->get<std::string>();

  const auto show_folder = show_folder_of(show_file);
  if (!show_folder) return shell::fail("Failed to get parent directory");
  const fs::path plugins = *show_folder / "plugins";
  if (!path_exists(plugins)) return shell::fail("Plugins folder not found");

  shell::HttpClientSettings download_settings;
  download_settings.extra_ca_file = source.extra_ca_file;
  download_settings.pieces_limit = kNetworkWait;
  auto downloader = shell::HttpClient::create(download_settings);
  if (!downloader) return shell::fail("Error downloading plugin");
  auto response = downloader.value().get(source.archive_url);
  if (!response || response.value()->status() != 200 ||
      response.value()->content_length().value_or(0) > kLargestPluginArchive) {
    return shell::fail("Error downloading plugin");
  }
  {
    ArchiveDownload download(std::move(response).value());
    auto archive = shell::GzipTarReader::open([&download] { return download.next_piece(); });
    if (!archive) return unpack_failure(download);
    if (auto replaced = replace_plugin_folder(*archive.value(), download, plugins); !replaced) {
      return replaced;
    }
  }

  shell::print_line("Reading qorv from " + show_file);
  auto show_text = read_file(show_file);
  if (!show_text) return shell::fail("Error reading qorv file");

  shell::HttpClientSettings server_settings;
  server_settings.extra_ca_file = source.extra_ca_file;
  server_settings.largest_body = kLargestServerAnswer;
  auto client = shell::HttpClient::create(server_settings);
  if (!client) return client.error();
  if (!brevindel->is_string()) return shell::fail("Expected a string in JSON value");

  shell::HttpRequest request;
  request.method = "POST";
  request.url = "http://" + brevindel->get<std::string>() + ":" +
                std::to_string(facts::server_port) + std::string(facts::server_plugin_path);
  request.set_header("Content-Type", "application/json");
  request.set_json_body(show_text.value());
  auto answer = client.value().send(request);
  if (!answer) return shell::fail("Failed to send post request");
  if (answer.value()->status() != 200) return shell::fail("Error updating plugin");

  auto new_show = answer.value()->read_text();
  if (!new_show) return shell::fail("Error parsing response");
  // A failed write leaves the former show file whole, never a truncated one.
  const std::string& text = new_show.value();
  const auto spare = spare_among_backups(app.context().config.identity, show_file);
  return shell::replace_file_contents(
      show_file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      shell::write_all_to_fd, spare ? &*spare : nullptr);
}

}  // namespace connector
