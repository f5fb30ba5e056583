#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/acl/permission_set.hpp"
#include "shell/core/identity.hpp"
#include "shell/core/ipc/json.hpp"

namespace shell {

// One window the shell may create. The defaults are what the shell uses for a
// window whose description leaves a setting out.
struct WindowDescription {
  std::string label = "main";
  std::string title;
  std::string page = "index.html";  // a file of the embedded page
  int width = 800;
  int height = 600;
  bool created_at_start = true;
  bool visible = true;
  bool focused = true;
  bool centred = false;  // otherwise the system chooses the position
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool title_bar_and_border = true;
  bool window_shadow = true;
  bool full_screen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_at_bottom = false;
  bool taskbar_button = true;
  bool protected_from_screen_capture = false;
  bool file_drop_onto_page = true;
  bool zoom_by_keyboard_shortcuts = false;
  bool private_browsing = false;
  std::string local_origin_scheme = "http";
  bool page_scripts = true;
  bool browser_extensions = false;
  std::string theme = "system";
};

// How the program is built; the shipped program serves its page from the
// asset table.
struct PageSource {
  std::string development_server;
  std::string built_page_folder;
};

// What only a Windows installer reads.
struct WindowsInstallerSetup {
  std::string web_engine_install;
  bool web_engine_install_silent = true;
  std::optional<std::string> web_engine_fixed_runtime_folder;
};

struct Packaging {
  std::vector<std::string> bundle_icons;
  WindowsInstallerSetup windows_installer;
};

struct PageProtection {
  std::optional<std::string> content_security_policy;
  bool keep_policy_unedited = false;
  bool freeze_page_prototype = false;
  std::optional<std::string> call_isolation_frame;
  bool local_file_protocol = false;
  std::map<std::string, std::string> extra_response_headers;
  bool global_page_api = false;
};

struct CompiledConfig {
  Identity identity;
  std::vector<WindowDescription> windows;
  PageSource build;
  Packaging packaging;
  PageProtection security;
  bool has_tray_icon = false;
  // Settings per service registration name; only services with settings have an entry.
  std::map<std::string, Json> service_settings;

  const Json* settings_of(std::string_view service) const {
    auto it = service_settings.find(std::string(service));
    return it == service_settings.end() ? nullptr : &it->second;
  }
};

// 32 x 32 straight-alpha RGBA, referenced in the executable's read-only data.
struct Icon {
  std::span<const std::uint8_t> rgba;
  unsigned width = 0;
  unsigned height = 0;
};

// An opaque 8-bit sRGB colour.
struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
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
  // What the page paints behind everything; the window and the web view show
  // it until the page's first frame. None: the toolkit's own colours.
  std::optional<Colour> page_background;
  PermissionSet permissions;
};

}  // namespace shell
