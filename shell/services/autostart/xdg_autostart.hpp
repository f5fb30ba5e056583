#pragma once

#include <string>
#include <vector>

#include "shell/core/result.hpp"

namespace shell {

// The start-at-login registration on Linux: an XDG autostart entry,
// ($XDG_CONFIG_HOME or ~/.config)/autostart/<name>.desktop. Failures carry
// the system's text + " (os error N)".

// Where the entry of name lies for the current user.
Result<std::string> xdg_autostart_entry_path(const std::string& name);

// The Exec value before the key file's own escaping: every argument in
// double quote marks with ", `, $ and \ escaped, and % doubled.
std::string desktop_exec_command(const std::string& executable,
                                 const std::vector<std::string>& arguments);

// The whole entry file.
std::string xdg_autostart_entry_text(const std::string& name, const std::string& executable,
                                     const std::vector<std::string>& arguments);

// Writes the entry anew, creating the autostart folder; an entry that was
// turned off in the desktop's list counts as on again.
Result<void> xdg_autostart_enable(const std::string& entry_path, const std::string& text);
// Removes the entry; a missing entry fails.
Result<void> xdg_autostart_disable(const std::string& entry_path);
// An entry that starts a program and that the desktop's list has not turned
// off (Hidden=true or X-GNOME-Autostart-enabled=false). The command is not
// compared with the running executable.
Result<bool> xdg_autostart_is_enabled(const std::string& entry_path);

}  // namespace shell
