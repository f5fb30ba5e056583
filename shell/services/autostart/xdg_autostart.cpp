#include "shell/services/autostart/xdg_autostart.hpp"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "shell/core/os_error.hpp"
#include "shell/core/replace_file.hpp"

namespace shell {
namespace {

constexpr const char* kGroup = "Desktop Entry";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

Result<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) {
    return std::string(user->pw_dir);
  }
  return fail(describe_os_error(ENOENT));
}

// Reads the whole file; nothing when it does not exist.
Result<std::optional<std::string>> read_if_present(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(describe_last_os_error());
  }
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return fail(describe_os_error(code));
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
}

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

Result<bool> xdg_autostart_is_enabled(const std::string& entry_path) {
  auto bytes = read_if_present(entry_path);
  if (!bytes) return bytes.error();
  if (!bytes.value()) return false;
  KeyFile file(g_key_file_new());
  const std::string& text = *bytes.value();
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    return false;
  }
  // An entry without a command starts nothing, like a Run value that is no text.
  if (!g_key_file_has_key(file.get(), kGroup, "Exec", nullptr)) return false;
  if (flag(file.get(), "Hidden", false)) return false;
  return flag(file.get(), "X-GNOME-Autostart-enabled", true);
}

}  // namespace shell
