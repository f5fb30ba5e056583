#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/core/app/backend.hpp"
#include "shell/gtk/gtk_status_tray.hpp"
#include "shell/gtk/page_bridge.hpp"

namespace shell {

// GTK 3 + WebKitGTK: the event loop on the process's first thread, the
// windows with their web views, and the page's own origin.
class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  Result<void> init(Runtime& runtime) override;
  Result<std::unique_ptr<Window>> create_window(const WindowConfig& config) override;
  void run_loop(std::function<void()> on_ready) override;
  void quit() override;
  void post(std::function<void()> task) override;
  Result<void> build_tray(const TrayIconDescription& tray) override;
  void clear_tray_icons() override;
  void run_page_script(const std::string& window_label, const std::string& script) override;

 private:
  Runtime* runtime_ = nullptr;
  std::unique_ptr<PageBridge> bridge_;
  WebKitWebContext* web_context_ = nullptr;
  bool automation_ = false;
  std::vector<std::unique_ptr<GtkStatusTray>> trays_;
};

}  // namespace shell
