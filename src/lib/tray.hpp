#pragma once

#include "shell/core/app.hpp"
#include "shell/core/result.hpp"

namespace connector {

// The set-up hook: the tray icon with its Show/Quit menu.
shell::Result<void> setup_tray(shell::App& app);

// The window-event hook: closing a window only hides it.
void hide_on_close(shell::Window& window, shell::WindowEvent& event);

}  // namespace connector
