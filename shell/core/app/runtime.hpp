#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/acl/call_admission.hpp"
#include "shell/core/app/app.hpp"
#include "shell/core/app/builder.hpp"
#include "shell/core/app/executor.hpp"
#include "shell/core/app/platform_port.hpp"
#include "shell/core/app/service.hpp"
#include "shell/core/ipc/resource_table.hpp"

namespace shell {

// How the process was started.
struct ProcessStart {
  std::string executable_path;         // canonical
  std::vector<std::string> arguments;  // as given to main, the program first
};

// The running application: services, windows, hooks and the call path, on
// top of a platform port.
class Runtime final : public App {
 public:
  Runtime(Builder builder, AppContext context, PlatformPort& platform, ProcessStart process);
  ~Runtime() override;

  // Builds the application and runs its event loop; returns the exit code
  // that was asked for. Start-up failures end the process with code 101.
  int run();

  // App
  const AppContext& context() const override { return context_; }
  Window* window_get(std::string_view label) override;
  void exit(int code) override;
  Service* service(std::string_view name) override;
  ResourceTable& resources() override { return resources_; }
  void post(std::function<void()> task) override { platform_.post(std::move(task)); }
  const std::string& executable_path() const override { return process_.executable_path; }
  const std::vector<std::string>& arguments() const override { return process_.arguments; }
  PlatformPort& platform() override { return platform_; }
  Executor& executor() override { return executor_; }
  void add_page_script(std::string script) override { page_scripts_.push_back(std::move(script)); }
  void deliver_channel_message(const std::string& window_label, std::uint32_t channel,
                               std::uint64_t index, std::optional<ReplyPayload> message,
                               std::function<void()> taken) override;
  Result<void> tray_build(TrayIconDescription tray) override;

  // Called by the backend for every event of every window; false when a hook
  // prevented a close.
  bool deliver_window_event(Window& window, WindowEvent& event);

  // Called by the backend: a pointer event goes to the handler of the icon
  // with the event's id; a menu choice goes to every tray's menu handler.
  void deliver_tray_pointer(const TrayPointerAction& event);
  void deliver_menu_choice(const MenuChoice& event);

  // One page call, on the event-loop thread. The call is admitted against the
  // page permission set for where it comes from before anything else sees it.
  void handle_page_call(PageCall call, const CallSource& source = CallSource{});

  const std::vector<std::unique_ptr<Service>>& services() const { return services_; }

 private:
  void register_builtin_services();
  void hand_over_channel_message(PageCall& call);
  void on_ready();

  Builder builder_;
  AppContext context_;
  PlatformPort& platform_;
  ProcessStart process_;
  std::vector<std::string> page_scripts_;
  std::vector<std::unique_ptr<Service>> services_;  // built-ins first, then the program's
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  struct BuiltTray {
    std::unique_ptr<TrayIcon> icon;  // stable address: handlers receive it by reference
    MenuChoiceHandler menu_handler;
    TrayPointerHandler icon_handler;
  };
  std::map<std::string, BuiltTray> trays_;
  ResourceTable resources_;
  std::optional<int> exit_code_;
  // Large channel messages waiting for the page to fetch them, by fetch id.
  struct WaitingMessage {
    ReplyPayload payload;
    std::function<void()> taken;
  };
  std::map<std::uint64_t, WaitingMessage> channel_payloads_;
  std::uint64_t next_fetch_id_ = 1;
  // Last, so that it is destroyed first: its threads are joined before
  // anything that a task might reach goes away.
  ThreadPoolExecutor executor_;
};

}  // namespace shell
