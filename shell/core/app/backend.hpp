#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/core/app/app.hpp"
#include "shell/core/app/app_context.hpp"
#include "shell/core/result.hpp"

namespace shell {

class Runtime;

// What the shell needs of a platform: an event loop and windows. The GTK
// backend is one; tests drive the runtime with a fake one.
class Backend {
 public:
  virtual ~Backend() = default;
  // Creates the event loop.
  virtual Result<void> init(Runtime& runtime) = 0;
  // Makes a window from its description; the runtime owns it.
  virtual Result<std::unique_ptr<Window>> create_window(const WindowConfig& config) = 0;
  // Runs the loop on the calling thread: on_ready once as it starts, then
  // events until quit() is asked for.
  virtual void run_loop(std::function<void()> on_ready) = 0;
  virtual void quit() = 0;
  // Runs task on the loop's thread. Any thread.
  virtual void post(std::function<void()> task) = 0;
  // Shows a tray icon; its pointer events go to Runtime::on_tray_icon_event
  // and its menu's choices to Runtime::on_menu_event.
  virtual Result<void> build_tray(const TrayIconDescription& tray) {
    (void)tray;
    return fail("this platform has no tray");
  }
  // Runs a script in the page of the window with this label, if there is one.
  virtual void run_page_script(const std::string& window_label, const std::string& script) {
    (void)window_label, (void)script;
  }
  // Removes every tray icon; the last step before the process ends.
  virtual void clear_tray_icons() {}
};

}  // namespace shell
