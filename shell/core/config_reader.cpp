/*
 * Reads the compiled configuration JSON into CompiledConfig and parses semantic version text. Each
 * key goes through read, which leaves the struct's default in place when the key is absent or
 * null, so the defaults live in the config structs rather than here. Window entries are read one
 * by one through read_window, and service settings are kept as raw JSON per service name.
 */
#include "shell/core/config_reader.hpp"

#include <charconv>

namespace shell {
namespace {

// Only absence or null keep the default; a present value is converted, and any conversion failure
// is not caught here.
template <class T>
void read(const Json& object, const char* key, T& into) {
  if (auto it = object.find(key); it != object.end() && !it->is_null()) it->get_to(into);
}

// Chosen over the plain overload for optional fields; absence leaves into as it was, which is
// nullopt for a fresh config.
template <class T>
void read(const Json& object, const char* key, std::optional<T>& into) {
  if (auto it = object.find(key); it != object.end() && !it->is_null()) into = it->get<T>();
}

WindowConfig read_window(const Json& w) {
  WindowConfig c;
  read(w, "label", c.label);
  read(w, "title", c.title);
  read(w, "url", c.url);
  read(w, "width", c.width);
  read(w, "height", c.height);
  read(w, "create", c.create);
  read(w, "visible", c.visible);
  read(w, "focus", c.focus);
  read(w, "center", c.center);
  read(w, "resizable", c.resizable);
  read(w, "maximizable", c.maximizable);
  read(w, "minimizable", c.minimizable);
  read(w, "closable", c.closable);
  read(w, "decorations", c.decorations);
  read(w, "shadow", c.shadow);
  read(w, "fullscreen", c.fullscreen);
  read(w, "maximized", c.maximized);
  read(w, "transparent", c.transparent);
  read(w, "always_on_top", c.always_on_top);
  read(w, "always_on_bottom", c.always_on_bottom);
  read(w, "skip_taskbar", c.skip_taskbar);
  read(w, "content_protected", c.content_protected);
  read(w, "drag_drop_enabled", c.drag_drop_enabled);
  read(w, "zoom_hotkeys_enabled", c.zoom_hotkeys_enabled);
  read(w, "incognito", c.incognito);
  read(w, "use_https_scheme", c.use_https_scheme);
  read(w, "javascript_enabled", c.javascript_enabled);
  read(w, "browser_extensions_enabled", c.browser_extensions_enabled);
  return c;
}

bool parse_number(std::string_view text, unsigned& into) {
  // Leading zeros are refused but a lone zero is accepted: "0" passes, "07" fails. from_chars
  // takes no sign and fails on overflow, and the end check refuses trailing text such as "3x".
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), into);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  // The build part is split off first, at the first plus, so a dash inside it stays there:
  // "1.2.3-rc.1+b-7" gives build "b-7", pre-release "rc.1" and core "1.2.3". Neither part is
  // validated, and either may be empty.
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
  const Json root = Json::parse(json_text);
  CompiledConfig c;
  read(root, "product_name", c.identity.product_name);
  read(root, "version", c.identity.version);
  read(root, "identifier", c.identity.identifier);
  read(root, "main_binary_name", c.identity.main_binary_name);
  // Sections are looked up with at, so each must be present; malformed text or a missing section
  // is reported through the Json library's exceptions, not a return value.
  const Json& build = root.at("build");
  read(build, "dev_url", c.build.dev_url);
  read(build, "frontend_dist", c.build.frontend_dist);
  for (const Json& w : root.at("windows")) c.windows.push_back(read_window(w));
  const Json& security = root.at("security");
  read(security, "csp", c.security.csp);
  read(security, "dangerous_disable_asset_csp_modification",
       c.security.dangerous_disable_asset_csp_modification);
  read(security, "freeze_prototype", c.security.freeze_prototype);
  read(security, "isolation_pattern", c.security.isolation_pattern);
  read(security, "asset_protocol_enabled", c.security.asset_protocol_enabled);
  read(security, "headers", c.security.headers);
  read(security, "global_api", c.security.global_api);
  c.has_tray_icon = root.contains("tray_icon") && !root.at("tray_icon").is_null();
  const Json& bundle = root.at("bundle");
  read(bundle, "icons", c.bundle.icons);
  read(bundle, "webview_install_mode", c.bundle.webview_install_mode);
  read(bundle, "webview_install_silent", c.bundle.webview_install_silent);
  read(bundle, "webview_fixed_runtime_path", c.bundle.webview_fixed_runtime_path);
  // Each entry is copied whatever its type, so settings_of hands it unchanged to the service of
  // that name.
  for (const auto& [name, settings] : root.at("services").items()) {
    c.service_settings.emplace(name, settings);
  }
  return c;
}

}  // namespace shell
