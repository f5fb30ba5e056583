#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app/context_types.hpp"
#include "shell/core/app/menu.hpp"
#include "shell/core/app/tray_icon.hpp"
#include "shell/core/ipc/channel_sink.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/ipc/resource_table.hpp"
#include "shell/core/result.hpp"

namespace shell {

class Executor;
class PlatformPort;
class Service;

// Kinds of window events that the program's hooks may see.
enum class WindowEventKind { AskedToClose, GainedFocus, LostFocus, Moved, Resized, Closed };

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // close_prevent: the window stays open.
  void close_prevent() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void set_focus() = 0;
};

// The running application as the program's code and the services see it.
// Everything here is called on the event-loop thread unless it says otherwise.
class App : public ChannelMessageSink {
 public:
  virtual ~App() = default;
  virtual const AppContext& context() const = 0;
  // The window with this label, or nullptr.
  virtual Window* window_get(std::string_view label) = 0;
  // Ends the event loop; services get the exit event, then the process ends with code.
  virtual void exit(int code) = 0;
  // The registered service with this name, or nullptr.
  virtual Service* service(std::string_view name) = 0;
  // The page's handles of native objects. Any thread.
  virtual ResourceTable& resources() = 0;
  // Runs task on the event-loop thread. Any thread.
  virtual void post(std::function<void()> task) = 0;
  // Canonical path of the running executable.
  virtual const std::string& executable_path() const = 0;
  // The process's command line as it was started, the program's path first.
  virtual const std::vector<std::string>& arguments() const = 0;
  // The operating system and the desktop: dialogs, notifications, opening
  // URLs, the loop half of file watches, processes.
  virtual PlatformPort& platform() = 0;
  // Where blocking work runs, off this thread.
  virtual Executor& executor() = 0;
  // A script for the top frame of the program's own page, run before the
  // page's own script and after the bridge. Only during a service's setup:
  // windows made later carry every script added by then.
  virtual void add_page_script(std::string script) = 0;
  // Without a page to hand them to, a channel's messages count as taken at once.
  void deliver_channel_message(const std::string& window_label, std::uint32_t channel,
                               std::uint64_t index, std::optional<ReplyPayload> message,
                               std::function<void()> taken) override {
    (void)window_label, (void)channel, (void)index, (void)message;
    if (taken) taken();
  }

  // The tray icon and its menu. Items, menus and descriptions are plain
  // values; only tray_build reaches the platform.
  virtual Result<MenuItem> menu_item_new(std::string id, std::string text, bool enabled,
                                         std::optional<std::string> accelerator);
  virtual Result<Menu> menu_new(std::vector<MenuItem> items);
  // A description with a fresh id from the process-wide counter.
  virtual TrayIconDescription tray_builder_new();
  // An icon whose pixels do not fill its size is left out.
  virtual void tray_set_icon(TrayIconDescription& tray, const Icon& icon);
  virtual void tray_set_tooltip(TrayIconDescription& tray, std::string tooltip);
  virtual void tray_set_menu(TrayIconDescription& tray, Menu menu);
  // Shows the icon and routes its events to its handlers until the process ends.
  virtual Result<void> tray_build(TrayIconDescription tray);
};

}  // namespace shell
