#pragma once

#include <string>

#include "shell/core/app/platform_port.hpp"

namespace shell {

// One desktop notification over D-Bus (org.freedesktop.Notifications),
// without waiting for an answer; no session bus or no notification server
// means nothing is shown, and nothing is reported.
void send_desktop_notification(const std::string& app_name, const std::string& desktop_entry,
                               const std::string& summary, const std::string& body);

// The desktop's default program for a URL or a path.
void open_with_default_program(const std::string& url_or_path, DoneAnswer done);

// org.freedesktop.FileManager1.ShowItems, or else the item's folder opened.
void reveal_in_file_manager(const std::string& path, DoneAnswer done);

}  // namespace shell
