#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/core/app/app.hpp"
#include "shell/core/app/service.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/result.hpp"

namespace shell {

using SetupHook = std::function<Result<void>(App&)>;
using WindowEventHook = std::function<void(Window&, WindowEvent&)>;
// Answers one call of the program's own commands; false when the key is not one of them.
using CommandHandler = std::function<bool(App&, PageCall&)>;

// The description of the application that the program hands to the shell.
class Builder {
 public:
  // A service whose name is already registered replaces it: the earlier entry
  // is dropped and the new one appended.
  Builder& add_service(std::unique_ptr<Service> service);
  // One of the shell's own services ("path", "resources", ...), built outside
  // the core; the runtime registers these first, in its own order, and
  // answers for the names nobody gave with "... is not implemented".
  Builder& add_builtin_service(std::unique_ptr<Service> service);
  Builder& set_setup_hook(SetupHook hook);
  Builder& add_window_event_hook(WindowEventHook hook);
  Builder& set_command_handler(CommandHandler handler);

  const std::vector<std::unique_ptr<Service>>& services() const { return services_; }
  std::vector<std::unique_ptr<Service>> take_services() { return std::move(services_); }
  std::vector<std::unique_ptr<Service>> take_builtin_services() {
    return std::move(builtin_services_);
  }
  const SetupHook& setup_hook() const { return setup_hook_; }
  const std::vector<WindowEventHook>& window_event_hooks() const { return window_event_hooks_; }
  const CommandHandler& command_handler() const { return command_handler_; }

 private:
  std::vector<std::unique_ptr<Service>> services_;
  std::vector<std::unique_ptr<Service>> builtin_services_;
  SetupHook setup_hook_;
  std::vector<WindowEventHook> window_event_hooks_;
  CommandHandler command_handler_ = [](App&, PageCall&) { return false; };
};

}  // namespace shell
