/*
 * Describes the application and then starts it: the services, the tray setup, hiding on close and
 * the command handler. The context is built on a thread with a chosen stack size. Only once the
 * context exists are the builder and context handed to the shell's run step.
 */
#include "lib/run.hpp"

#include <exception>
#include <optional>

#include "lib/app_context.hpp"
#include "lib/dispatch.hpp"
#include "lib/tray.hpp"
#include "shell/core/app/startup.hpp"
#include "shell/gtk/shell_run.hpp"
#include "shell/services/autostart/start_at_login_service.hpp"
#include "shell/services/dialog/dialog_service.hpp"
#include "shell/services/fs/file_system_service.hpp"
#include "shell/services/http/page_http_service.hpp"
#include "shell/services/notification/notification_service.hpp"
#include "shell/services/opener/opener_service.hpp"
#include "shell/services/persisted_scope/persisted_scope_service.hpp"
#include "shell/services/process/process_service.hpp"
#include "shell/services/store/settings_store_service.hpp"
#include "shell/services/updater/updater_service.hpp"

namespace connector {

// 8 * 1024 * 1024 = 8,388,608 bytes, the 8MiB named in the thread failure message.
constexpr std::size_t kStartupStackSize = 8 * 1024 * 1024;

shell::Builder describe_application() {
  shell::Builder builder;
  builder.add_service(shell::process_service())
      .add_service(shell::notification_service())
      .add_service(shell::file_system_service())
      .add_service(shell::persisted_scope_service())
      .add_service(shell::updater_service())
      .add_service(shell::page_http_service())
      .add_service(shell::settings_store_service())
      .add_service(shell::start_at_login_service(shell::LoginLauncher::LaunchAgent, {}))
      .add_service(shell::dialog_service())
      .add_service(shell::opener_service());
  // dispatch_command becomes the command handler, so read_file, write_file and install_plugin
  // calls reach it.
  builder.set_setup_hook(setup_tray)
      .add_window_event_hook(hide_on_close)
      .set_command_handler(dispatch_command);
  return builder;
}

void run_with(const StartupSteps& steps) {
  shell::Builder builder = describe_application();
  std::optional<shell::AppContext> context;
  bool built = false;
  // context and built are written inside the thread and read only after run_on_thread returns. An
  // exception derived from std::exception thrown by build_context is caught inside the thread and
  // reported through fail_startup.
  auto started = shell::run_on_thread("build-context", steps.stack_size, [&] {
    try {
      context.emplace(steps.build_context());
      built = true;
    } catch (const std::exception& error) {
      shell::fail_startup(std::string("failed to create the generated application context: ") +
                          error.what());
    }
  });
  if (!started) {
    shell::fail_startup("unable to create thread with 8MiB stack: " + started.error().message);
  }
  // built stays false when the lambda threw or never ran, and this check comes before *context is
  // used.
  if (!built) shell::fail_startup("failed to create the generated application context");
  // builder and context are moved in, so neither is used in this function afterward.
  steps.run_shell(std::move(builder), std::move(*context));
}

void run() {
  // The fields are given in order: the context builder, the stack size, then the step that runs
  // the shell with the built context.
  run_with(
      {build_app_context, kStartupStackSize, [](shell::Builder builder, shell::AppContext context) {
         shell::shell_run(std::move(builder), std::move(context));
       }});
}

}  // namespace connector
