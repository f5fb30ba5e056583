/*
 * Both hooks do nothing: set-up succeeds at once and window events pass through untouched.
 */
#include "lib/tray.hpp"

namespace connector {

shell::Result<void> setup_tray(shell::App&) { return {}; }

void hide_on_close(shell::Window&, shell::WindowEvent&) {}

}  // namespace connector
