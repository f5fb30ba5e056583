/*
 * Assembles and starts the program. describe_application lists the built-in services, ten more
 * services and three hooks. run_with builds the AppContext on a thread of its own with a chosen
 * stack size. When an instance-folder step is given, it then claims a single-instance guard before
 * anything is shown, and finally hands the builder and context to the shell runner. The context
 * has to exist before the guard, because the folder is resolved from the context's identity. run
 * supplies the real steps.
 */
#include "program/run.hpp"

#include <exception>
#include <memory>
#include <optional>

#include "program/compiled_context.hpp"
#include "program/dispatch.hpp"
#include "program/tray.hpp"
#include "shell/builtins/builtin_services.hpp"
#include "shell/core/app/startup.hpp"
#include "shell/core/os/base_folders.hpp"
#include "shell/core/os/instance_guard.hpp"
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

// 8 × 1024 × 1024 = 8,388,608 bytes, the stack size run gives the start-up thread.
constexpr std::size_t kStartupStackSize = 8 * 1024 * 1024;

shell::Builder describe_application() {
  shell::Builder builder;
  shell::add_builtin_services(builder);
  builder.add_service(shell::process_service())
      .add_service(shell::notification_service())
      .add_service(shell::file_system_service())
      .add_service(shell::persisted_scope_service())
      .add_service(shell::updater_service())
      .add_service(shell::page_http_service())
      .add_service(shell::settings_store_service())
      .add_service(shell::start_at_login_service(shell::LoginLauncher::Default, {}))
      .add_service(shell::dialog_service())
      .add_service(shell::opener_service());
  // The hooks go on after the services, and answer_later_starts later reads this set-up hook back
  // to wrap it, so it must already be set here.
  builder.set_setup_hook(setup_tray)
      .add_window_event_hook(hide_on_close)
      .set_command_handler(dispatch_command);
  return builder;
}

namespace {

// Later starts are answered once the window and the tray exist; until then
// they wait in the socket's queue.
void answer_later_starts(shell::Builder& builder, std::shared_ptr<shell::InstanceGuard> guard) {
  // The wrapper runs the tray set-up first and starts answering show requests only after it
  // succeeds, so no later start is answered before a window exists.
  builder.set_setup_hook([setup = builder.setup_hook(), guard](shell::App& app) {
    if (setup) {
      // A failed set-up is returned unchanged, and the guard then never starts answering.
      if (auto done = setup(app); !done) return done;
    }
    // Each request is posted to the app instead of being handled in the guard's callback; shown()
    // runs only after show_main_window has restored the window.
    guard->answer_show_requests([&app](std::function<void()> shown) {
      app.post([&app, shown = std::move(shown)] {
        show_main_window(app);
        shown();
      });
    });
    return shell::Result<void>();
  });
}

}  // namespace

void run_with(const StartupSteps& steps) {
  shell::Builder builder = describe_application();
  // AppContext is filled on the other thread, so it starts empty; built records separately whether
  // the emplace finished.
  std::optional<shell::AppContext> context;
  bool built = false;
  // The lambda captures these locals by reference, and they are read as soon as run_on_thread
  // returns.
  auto started = shell::run_on_thread("build-context", steps.stack_size, [&] {
    try {
      context.emplace(steps.build_context());
      built = true;
    } catch (const std::exception& error) {
      // An exception from build_context becomes a start-up failure that carries the exception's
      // own text.
      shell::fail_startup(std::string("failed to create the generated application context: ") +
                          error.what());
    }
  });
  // started fails only when the thread itself could not be created.
  if (!started) {
    shell::fail_startup("unable to create thread with 8MiB stack: " + started.error().message);
  }
  // built is still false if the lambda never reached the line that sets it.
  if (!built) shell::fail_startup("failed to create the generated application context");
  // Before any file is read and anything is shown: a second copy would keep
  // settings of its own, overwrite the first one's saves and add a tray icon.
  if (steps.instance_folder) {
    // The folder is derived from the built context, which is why the guard comes after the context
    // build.
    auto folder = steps.instance_folder(*context);
    if (!folder) shell::fail_startup(folder.error().message);
    auto claimed = shell::claim_instance(folder.value());
    if (!claimed) shell::fail_startup(claimed.error().message);
    // A false claim means another copy holds the folder, and this copy returns without running the
    // shell.
    if (!claimed.value()) return;  // the running copy has shown its window
    // The guard moves into the wrapped set-up hook, which keeps it alive as long as the hook.
    answer_later_starts(builder, std::move(claimed).value());
  }
  steps.run_shell(std::move(builder), std::move(*context));
}

void run() {
  // The steps, in StartupSteps order, are: the generated context, the 8 MiB stack, the GTK shell
  // runner, and the user's app-data folder for this identity as the instance folder.
  run_with({build_app_context, kStartupStackSize,
            [](shell::Builder builder, shell::AppContext context) {
              shell::shell_run(std::move(builder), std::move(context));
            },
            [](const shell::AppContext& context) {
              return shell::resolve_base_folder(shell::BaseFolder::AppData,
                                                context.config.identity);
            }});
}

}  // namespace connector
