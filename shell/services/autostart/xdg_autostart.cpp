/*
 * Builds, writes, removes and reads back the current user's XDG autostart entry. The path comes
 * from XDG_CONFIG_HOME or the home folder. The text is built with a GLib key file whose Exec value
 * desktop_exec_command quotes. Enable writes that text whole and disable unlinks it, while
 * is_enabled parses the file and applies the desktop's off switches. All keys live in the one
 * "Desktop Entry" group.
 */
#include "shell/services/autostart/xdg_autostart.hpp"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "shell/core/os/os_error.hpp"
#include "shell/core/os/read_whole_file.hpp"
#include "shell/core/os/replace_file.hpp"

namespace shell {
namespace {

constexpr const char* kGroup = "Desktop Entry";

// Lets unique_ptr free a GKeyFile with g_key_file_free on every return path.
struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

// HOME is used when it is set and non-empty, and otherwise the password entry of the real user id;
// with neither, ENOENT's text is the failure.
Result<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) {
    return std::string(user->pw_dir);
  }
  return fail(describe_os_error(ENOENT));
}

// A missing key or a value that is not a boolean yields fallback, and the GError is freed in that
// case.
bool flag(GKeyFile* file, const char* key, bool fallback) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error) {
    g_error_free(error);
    return fallback;
  }
  return value;
}

}  // namespace

// XDG_CONFIG_HOME=/cfg and name app give /cfg/autostart/app.desktop; with it unset or relative and
// HOME=/home/u, the result is /home/u/.config/autostart/app.desktop.
Result<std::string> xdg_autostart_entry_path(const std::string& name) {
  std::filesystem::path config;
  // The base directory specification ignores a relative XDG_CONFIG_HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    auto home = home_folder();
    if (!home) return home.error();
    config = std::filesystem::path(home.value()) / ".config";
  }
  return (config / "autostart" / (name + ".desktop")).string();
}

// Executable /opt/a b with argument 50%$x gives "/opt/a b" "50%%\$x"; the doubled % cannot start
// an Exec field code.
std::string desktop_exec_command(const std::string& executable,
                                 const std::vector<std::string>& arguments) {
  std::string command;
  auto quote = [&](const std::string& argument) {
    command += '"';
    for (char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') command += '\\';
      if (c == '%') command += '%';
      command += c;
    }
    command += '"';
  };
  quote(executable);
  for (const auto& argument : arguments) {
    command += ' ';
    quote(argument);
  }
  return command;
}

std::string xdg_autostart_entry_text(const std::string& name, const std::string& executable,
                                     const std::vector<std::string>& arguments) {
  KeyFile file(g_key_file_new());
  g_key_file_set_string(file.get(), kGroup, "Type", "Application");
  g_key_file_set_string(file.get(), kGroup, "Version", "1.0");
  g_key_file_set_string(file.get(), kGroup, "Name", name.c_str());
  // set_string adds the key file's escaping (\\, \n, \t, \r) on top of the
  // Exec quoting, as the desktop entry format layers them.
  g_key_file_set_string(file.get(), kGroup, "Exec",
                        desktop_exec_command(executable, arguments).c_str());
  g_key_file_set_boolean(file.get(), kGroup, "Terminal", FALSE);
  gsize length = 0;
  char* data = g_key_file_to_data(file.get(), &length, nullptr);
  std::string text(data, length);
  g_free(data);
  return text;
}

// create_directories succeeds on an existing folder. The whole file is replaced, so keys such as
// Hidden=true left by the desktop are gone.
Result<void> xdg_autostart_enable(const std::string& entry_path, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(entry_path).parent_path(), error);
  if (error) return fail(describe_os_error(error.value()));
  return replace_file_contents(
      entry_path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Result<void> xdg_autostart_disable(const std::string& entry_path) {
  if (::unlink(entry_path.c_str()) != 0) return fail(describe_last_os_error());
  return {};
}

// Only a missing file or a missing path part means not registered; other read errors are returned.
Result<bool> xdg_autostart_is_enabled(const std::string& entry_path) {
  int error_number = 0;
  auto bytes = read_whole_file(entry_path, &error_number);
  if (!bytes) {
    // No entry (or no autostart folder): nothing is registered.
    if (error_number == ENOENT || error_number == ENOTDIR) return false;
    return bytes.error();
  }
  KeyFile file(g_key_file_new());
  const std::string& text = bytes.value();
  // Text that GLib cannot parse counts as no registration, not as an error.
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    return false;
  }
  // An entry without a command starts nothing, like a Run value that is no text.
  if (!g_key_file_has_key(file.get(), kGroup, "Exec", nullptr)) return false;
  if (flag(file.get(), "Hidden", false)) return false;
  // With neither key present the entry is on, because Hidden defaults to false and
  // X-GNOME-Autostart-enabled defaults to true.
  return flag(file.get(), "X-GNOME-Autostart-enabled", true);
}

}  // namespace shell
