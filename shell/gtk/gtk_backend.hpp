/*
 * Declares the GTK 3 and WebKitGTK implementation of PlatformPort, which serves the runtime's
 * requests for windows, the event loop, tray icons, dialogs and desktop services. The backend owns
 * the page bridge and the tray icons it builds, and it holds the web context and the automation
 * flag that the window constructor takes.
 */
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/core/app/platform_port.hpp"
#include "shell/gtk/gtk_status_tray.hpp"
#include "shell/gtk/page_bridge.hpp"

namespace shell {

// GTK 3 + WebKitGTK, GIO and D-Bus: the event loop on the process's first
// thread, the windows with their web views, the page's own origin, the tray,
// dialogs and the desktop's services.
class GtkBackend final : public PlatformPort {
 public:
  GtkBackend();
  ~GtkBackend() override;

  Result<void> init(Runtime& runtime) override;
  Result<std::unique_ptr<Window>> create_window(
      const WindowDescription& config, const std::vector<std::string>& page_scripts) override;
  void run_loop(std::function<void()> on_ready) override;
  void quit() override;
  void post(std::function<void()> task) override;
  Result<void> build_tray(const TrayIconDescription& tray) override;
  void clear_tray_icons() override;
  void run_page_script(const std::string& window_label, const std::string& script,
                       std::function<void()> done) override;
  void open_file_dialog(const PathPickRequest& options, PathAnswer answer) override;
  void save_file_dialog(const PathPickRequest& options, PathAnswer answer) override;
  void message_dialog(const MessagePrompt& options, ChoiceAnswer answer) override;
  void notify(const std::string& summary, const std::string& body) override;
  void open_with_default(const std::string& url_or_path, DoneAnswer done) override;
  void reveal_in_file_manager(const std::string& path, DoneAnswer done) override;
  Result<ReadableWatchId> watch_readable(int fd, std::function<void()> on_readable) override;
  void unwatch_readable(ReadableWatchId id) override;
  Result<void> spawn_detached(const std::vector<std::string>& argv) override;
  void exit_now(int code) override;

 private:
  // Points at the runtime without owning it; it is null as constructed.
  Runtime* runtime_ = nullptr;
  // Owned by the backend. One bridge serves every window's web view, so they all share one call
  // key.
  std::unique_ptr<PageBridge> bridge_;
  WebKitWebContext* web_context_ = nullptr;
  // Passed on as the controlled_by_automation argument that GtkWebWindow's constructor takes.
  bool automation_ = false;
  // Each element is an owned tray icon. Destroying one disconnects its handlers, hides the icon
  // and drops its menu, as GtkStatusTray's destructor does.
  std::vector<std::unique_ptr<GtkStatusTray>> trays_;

  GtkWindow* main_window() const;
};

}  // namespace shell
