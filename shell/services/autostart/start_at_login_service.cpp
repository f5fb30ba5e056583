/*
 * Answers the "autostart" page commands is_enabled, enable and disable by managing an XDG
 * autostart entry whose path comes from the package name. setup must run before handle, since it
 * records the package name and executable path that each answer uses. The launch arguments are
 * fixed when the service is built. Each answer's value or failure settles the call's reply.
 */
#include "shell/services/autostart/start_at_login_service.hpp"

#include "shell/core/app/app.hpp"
#include "shell/core/ipc/command_key.hpp"
#include "shell/services/autostart/xdg_autostart.hpp"

namespace shell {
namespace {

class StartAtLoginService final : public Service {
 public:
  explicit StartAtLoginService(std::vector<std::string> launch_arguments)
      : Service("autostart"), launch_arguments_(std::move(launch_arguments)) {}

  Result<void> setup(App& app, const Json*) override {
    name_ = app.context().package.name;
    executable_ = app.executable_path();
    return {};
  }

  void handle(App&, const std::string& command, PageCall& call) override {
    call.reply.settle(answer(command));
  }

 private:
  Result<Json> answer(const std::string& command) const {
    // Unknown commands fail before any entry path is looked up.
    if (command != "is_enabled" && command != "enable" && command != "disable") {
      return fail(command_not_found("autostart", command));
    }
    auto entry = xdg_autostart_entry_path(name_);
    if (!entry) return entry.error();
    if (command == "is_enabled") {
      auto enabled = xdg_autostart_is_enabled(entry.value());
      if (!enabled) return enabled.error();
      return Json(enabled.value());
    }
    // enable writes an entry built from the package name, executable and launch arguments, while
    // disable needs only the path; both reply with JSON null on success.
    auto done =
        command == "enable"
            ? xdg_autostart_enable(entry.value(),
                                   xdg_autostart_entry_text(name_, executable_, launch_arguments_))
            : xdg_autostart_disable(entry.value());
    if (!done) return done.error();
    return Json(nullptr);
  }

  std::vector<std::string> launch_arguments_;
  std::string name_;
  std::string executable_;
};

}  // namespace

std::unique_ptr<Service> start_at_login_service(LoginLauncher,
                                                std::vector<std::string> launch_arguments) {
  return std::make_unique<StartAtLoginService>(std::move(launch_arguments));
}

}  // namespace shell
