/*
 * Turns the compiled-in configuration JSON into a CompiledConfig and parses semantic version text.
 * The read helpers copy a key's value into a field only when the key is present and not null, so
 * every field left out keeps the default its struct declares. The sections build, windows,
 * security, packaging, its windows_installer and services are looked up with at instead, so the
 * text is expected to hold them.
 */
#include "shell/core/app/config_reader.hpp"

#include <charconv>
#include <stdexcept>

#include "shell/core/ipc/json_read.hpp"

namespace shell {
namespace {

template <class T>
void read(const Json& object, const char* key, T& into) {
  if (auto it = object.find(key); it != object.end() && !it->is_null()) it->get_to(into);
}

// For optional fields, a missing or null key leaves the field empty rather than assigning a value.
template <class T>
void read(const Json& object, const char* key, std::optional<T>& into) {
  if (auto it = object.find(key); it != object.end() && !it->is_null()) into = it->get<T>();
}

WindowDescription read_window(const Json& w) {
  WindowDescription c;
  read(w, "label", c.label);
  read(w, "title", c.title);
  read(w, "page", c.page);
  read(w, "width", c.width);
  read(w, "height", c.height);
  read(w, "created_at_start", c.created_at_start);
  read(w, "visible", c.visible);
  read(w, "focused", c.focused);
  read(w, "centred", c.centred);
  read(w, "resizable", c.resizable);
  read(w, "maximizable", c.maximizable);
  read(w, "minimizable", c.minimizable);
  read(w, "closable", c.closable);
  read(w, "title_bar_and_border", c.title_bar_and_border);
  read(w, "window_shadow", c.window_shadow);
  read(w, "full_screen", c.full_screen);
  read(w, "maximized", c.maximized);
  read(w, "transparent", c.transparent);
  read(w, "always_on_top", c.always_on_top);
  read(w, "always_at_bottom", c.always_at_bottom);
  read(w, "taskbar_button", c.taskbar_button);
  read(w, "protected_from_screen_capture", c.protected_from_screen_capture);
  read(w, "file_drop_onto_page", c.file_drop_onto_page);
  read(w, "zoom_by_keyboard_shortcuts", c.zoom_by_keyboard_shortcuts);
  read(w, "private_browsing", c.private_browsing);
  read(w, "local_origin_scheme", c.local_origin_scheme);
  read(w, "page_scripts", c.page_scripts);
  read(w, "browser_extensions", c.browser_extensions);
  read(w, "theme", c.theme);
  return c;
}

bool parse_number(std::string_view text, unsigned& into) {
  // Rejects empty parts and leading zeros such as "01", while "0" alone passes.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), into);
  // Overflow of unsigned sets ec, and trailing text such as the "x" in "3x" fails the end check.
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  // Build metadata is cut first, at the first '+', so a '-' inside it is not taken as the start of
  // the pre-release. "1.2.3-beta+b-7" gives build "b-7", pre-release "beta" and 1, 2, 3.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = text.substr(plus + 1);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre_release = text.substr(dash + 1);
    text = text.substr(0, dash);
  }
  const auto dot1 = text.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, dot1), v.major) ||
      !parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
      !parse_number(text.substr(dot2 + 1), v.patch)) {
    return std::nullopt;
  }
  return v;
}

CompiledConfig read_compiled_config(std::string_view json_text) {
  const auto parsed = read_json(json_text);
  // Invalid JSON throws instead of returning an empty or partial configuration.
  if (!parsed) throw std::runtime_error("compiled configuration: not valid JSON");
  const Json& root = *parsed;
  CompiledConfig c;
  read(root, "product_name", c.identity.product_name);
  read(root, "version", c.identity.version);
  read(root, "identifier", c.identity.identifier);
  read(root, "main_executable_name", c.identity.main_executable_name);
  const Json& build = root.at("build");
  read(build, "development_server", c.build.development_server);
  read(build, "built_page_folder", c.build.built_page_folder);
  // Windows keep the order they have in the array.
  for (const Json& w : root.at("windows")) c.windows.push_back(read_window(w));
  const Json& security = root.at("security");
  read(security, "content_security_policy", c.security.content_security_policy);
  read(security, "keep_policy_unedited", c.security.keep_policy_unedited);
  read(security, "freeze_page_prototype", c.security.freeze_page_prototype);
  read(security, "call_isolation_frame", c.security.call_isolation_frame);
  read(security, "local_file_protocol", c.security.local_file_protocol);
  read(security, "extra_response_headers", c.security.extra_response_headers);
  read(security, "global_page_api", c.security.global_page_api);
  // A tray_icon key set to null counts as no tray icon, the same as a missing key.
  c.has_tray_icon = root.contains("tray_icon") && !root.at("tray_icon").is_null();
  const Json& packaging = root.at("packaging");
  read(packaging, "bundle_icons", c.packaging.bundle_icons);
  const Json& installer = packaging.at("windows_installer");
  auto& windows_installer = c.packaging.windows_installer;
  read(installer, "web_engine_install", windows_installer.web_engine_install);
  read(installer, "web_engine_install_silent", windows_installer.web_engine_install_silent);
  read(installer, "web_engine_fixed_runtime_folder",
       windows_installer.web_engine_fixed_runtime_folder);
  // Each service's settings value is stored whole under its name, which is where settings_of looks
  // it up.
  for (const auto& [name, settings] : root.at("services").items()) {
    c.service_settings.emplace(name, settings);
  }
  return c;
}

}  // namespace shell
