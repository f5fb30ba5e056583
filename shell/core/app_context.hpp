/*
 * Plain data the application is built from: the compiled configuration read from JSON, the package
 * identity, the default window icon, the embedded compressed page assets and the page permission
 * set, all gathered in AppContext. The defaults in the config structs are the values that remain
 * when the configuration omits a key or gives null. CompiledConfig also keeps each service's raw
 * settings for lookup by registration name.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/json.hpp"
#include "shell/core/permission_set.hpp"

namespace shell {

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
};

// Each field starts from the value a window takes when its configuration entry omits the key, e.g.
// an 800 x 600 window labelled main that loads index.html.
struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";
  int width = 800;
  int height = 600;
  bool create = true;
  bool visible = true;
  bool focus = true;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
  bool javascript_enabled = true;
  bool browser_extensions_enabled = false;
};

struct BuildConfig {
  std::string dev_url;
  std::string frontend_dist;
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::string webview_install_mode;
  bool webview_install_silent = true;
  std::optional<std::string> webview_fixed_runtime_path;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  bool dangerous_disable_asset_csp_modification = false;
  bool freeze_prototype = false;
  std::optional<std::string> isolation_pattern;
  bool asset_protocol_enabled = false;
  std::map<std::string, std::string> headers;
  bool global_api = false;
};

struct CompiledConfig {
  Identity identity;
  std::vector<WindowConfig> windows;
  BuildConfig build;
  BundleConfig bundle;
  SecurityConfig security;
  // Only records whether the configuration has a non-null tray_icon entry; the entry's contents
  // are not kept here.
  bool has_tray_icon = false;
  // Settings per service registration name; only services with settings have an entry.
  std::map<std::string, Json> service_settings;

  // The name is copied into a std::string because the map's default comparator only takes its key
  // type. The pointer points into service_settings and lives as long as this config.
  const Json* settings_of(std::string_view service) const {
    auto it = service_settings.find(std::string(service));
    return it == service_settings.end() ? nullptr : &it->second;
  }
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
};

// 32 x 32 straight-alpha RGBA, referenced in the executable's read-only data.
struct Icon {
  // A view of data owned elsewhere, so nothing is copied here; IconImage::copy_of makes the owned
  // copy.
  std::span<const std::uint8_t> rgba;
  unsigned width = 0;
  unsigned height = 0;
};

struct AssetEntry {
  std::string_view key;  // "/" + path relative to the built page folder
  std::span<const std::uint8_t> brotli;
  std::size_t size;  // decompressed size
};

struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;  // "'sha256-...='"
};

struct AppContext {
  CompiledConfig config;
  PackageIdentity package;
  Icon default_window_icon;
  AssetTable assets;
  PermissionSet permissions;
};

}  // namespace shell
