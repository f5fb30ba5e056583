#pragma once

#include "shell/core/app/app.hpp"
#include "shell/core/app/menu.hpp"
#include "shell/core/app/tray_icon.hpp"
#include "shell/core/result.hpp"

namespace connector {

// The set-up hook: the tray icon with its Show/Quit menu.
shell::Result<void> setup_tray(shell::App& app);

// The window-event hook: closing a window only hides it.
void hide_on_close(shell::Window& window, shell::WindowEvent& event);

// "Show" brings the window back; "Quit" ends the program with code 0.
void handle_tray_menu_event(shell::App& app, const shell::MenuChoice& event);

// A left press on the icon brings the window back; nothing else does anything.
void handle_tray_icon_event(shell::TrayIcon& icon, const shell::TrayPointerAction& event);

// Unminimises, shows and focuses the window "main", when there is one.
void show_main_window(shell::App& app);

}  // namespace connector
