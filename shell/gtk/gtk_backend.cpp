/*
 * Runs the platform side of the program on GTK 3 and WebKitGTK. init sets GTK up on X11, creates
 * one WebKit web context and the page bridge, registers the page scheme on them, and allows
 * WebDriver automation when started for it. Every window from create_window shares that context
 * and bridge. Work from the rest of the program enters the GTK main loop as idle sources (post) or
 * descriptor watches, each holding a heap-allocated callback that GLib frees through a destroy
 * function when the source goes. init must come first: the other methods use runtime_, bridge_ and
 * web_context_ without checking them.
 */
#include "shell/gtk/gtk_backend.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/core/app/runtime.hpp"
#include "shell/core/os/os_error.hpp"
#include "shell/gtk/desktop_services.hpp"
#include "shell/gtk/gtk_dialogs.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/page_scheme.hpp"

namespace shell {
namespace {

// Runs the posted task once; returning G_SOURCE_REMOVE removes the idle source, which then calls
// delete_task to free the std::function.
gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// WebKitWebDriver starts the browser it drives with an inspector server
// address in this variable; automation is allowed only then.
bool started_by_web_driver() { return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr; }

// An automation session drives the existing main window's view rather than a new one; with no main
// window WebKit receives null.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  auto* window = dynamic_cast<GtkWebWindow*>(runtime->window_get("main"));
  return window ? window->web_view() : nullptr;
}

// Names the session after the product for the driving client; data is the runtime, passed on to
// create-web-view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, runtime->context().config.identity.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

using ReadableCallback = std::shared_ptr<std::function<void()>>;

gboolean on_fd_readable(gint, GIOCondition, gpointer data) {
  // A copy: the callback may unwatch its own descriptor, which frees the original.
  ReadableCallback callback = *static_cast<ReadableCallback*>(data);
  (*callback)();
  return G_SOURCE_CONTINUE;
}

// Frees only the holder when the source goes; a copy taken in on_fd_readable keeps the function
// alive until that call returns.
void delete_readable_callback(gpointer data) { delete static_cast<ReadableCallback*>(data); }

// Called once the child has exited; its status is not used.
void reap_child(GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }

extern "C" char** environ;

}  // namespace

GtkBackend::GtkBackend() = default;

// Drops the tray icons, then the web context reference made by init, if init got that far.
GtkBackend::~GtkBackend() {
  trays_.clear();
  if (web_context_) g_object_unref(web_context_);
}

Result<void> GtkBackend::init(Runtime& runtime) {
  runtime_ = &runtime;
  // The tray speaks the X11 tray protocol; on Wayland the program runs through XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open an X11 display");
  web_context_ = webkit_web_context_new();
  bridge_ = std::make_unique<PageBridge>(runtime);
  register_page_scheme(web_context_, runtime, *bridge_);
  // Kept so that create_window can pass it to every window it makes.
  automation_ = started_by_web_driver();
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started),
                     runtime_);
  }
  return {};
}

Result<std::unique_ptr<Window>> GtkBackend::create_window(
    const WindowDescription& config, const std::vector<std::string>& page_scripts) {
  return std::unique_ptr<Window>(std::make_unique<GtkWebWindow>(
      *runtime_, *bridge_, config, page_scripts, web_context_, automation_));
}

void GtkBackend::run_loop(std::function<void()> on_ready) {
  // on_ready runs as an idle task, so only after gtk_main has started looping.
  post(std::move(on_ready));
  gtk_main();
}

void GtkBackend::quit() { gtk_main_quit(); }

// Takes ownership of the task on the heap; delete_task frees it when the source is removed after
// its single run.
void GtkBackend::post(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  delete_task);
}

Result<void> GtkBackend::build_tray(const TrayIconDescription& tray) {
  // Elsewhere GtkStatusIcon shows nothing and says nothing; a program that
  // hides on close would then be left running with no way back to it.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    return fail("tray icons need an X11 display");
  }
  trays_.push_back(std::make_unique<GtkStatusTray>(*runtime_, tray));
  return {};
}

void GtkBackend::clear_tray_icons() { trays_.clear(); }

void GtkBackend::run_page_script(const std::string& window_label, const std::string& script,
                                 std::function<void()> done) {
  // With no window under that label the script is not run, but done is still called at once.
  auto* window = dynamic_cast<GtkWebWindow*>(runtime_->window_get(window_label));
  if (!window) {
    if (done) done();
    return;
  }
  // Without done, WebKit gets no callback and no user data, and the script's result is discarded.
  GAsyncReadyCallback finished = nullptr;
  gpointer waiting = nullptr;
  if (done) {
    waiting = new std::function<void()>(std::move(done));
    // A lambda without captures converts to the plain function pointer GAsyncReadyCallback; the
    // task travels as user data instead.
    finished = [](GObject* view, GAsyncResult* result, gpointer data) {
      const std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
      // What the script gives back, or why it failed, is of no use here.
      GError* error = nullptr;
      if (JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
        g_object_unref(value);
      }
      if (error) g_error_free(error);
      (*done)();
    };
  }
  webkit_web_view_evaluate_javascript(window->web_view(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      finished, waiting);
}

// Dialogs are parented to the main window, or to none when there is no main window.
GtkWindow* GtkBackend::main_window() const {
  auto* window = dynamic_cast<GtkWebWindow*>(runtime_->window_get("main"));
  return window ? window->gtk_window() : nullptr;
}

void GtkBackend::open_file_dialog(const PathPickRequest& options, PathAnswer answer) {
  show_file_dialog(main_window(), GTK_FILE_CHOOSER_ACTION_OPEN, options, std::move(answer));
}

void GtkBackend::save_file_dialog(const PathPickRequest& options, PathAnswer answer) {
  show_file_dialog(main_window(), GTK_FILE_CHOOSER_ACTION_SAVE, options, std::move(answer));
}

void GtkBackend::message_dialog(const MessagePrompt& options, ChoiceAnswer answer) {
  show_message_dialog(main_window(), options, std::move(answer));
}

// The identity's identifier is sent as the notification's desktop-entry hint.
void GtkBackend::notify(const std::string& summary, const std::string& body) {
  const auto& identity = runtime_->context().config.identity;
  send_desktop_notification(identity.product_name, identity.identifier, summary, body);
}

void GtkBackend::open_with_default(const std::string& url_or_path, DoneAnswer done) {
  open_with_default_program(url_or_path, std::move(done));
}

void GtkBackend::reveal_in_file_manager(const std::string& path, DoneAnswer done) {
  shell::reveal_in_file_manager(path, std::move(done));
}

// The shared_ptr lets on_fd_readable keep the function alive during a call even when that call
// removes its own source; the source owns the holder and frees it through
// delete_readable_callback.
Result<ReadableWatchId> GtkBackend::watch_readable(int fd, std::function<void()> on_readable) {
  auto* callback =
      new ReadableCallback(std::make_shared<std::function<void()>>(std::move(on_readable)));
  const guint source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, on_fd_readable, callback,
                                          delete_readable_callback);
  // Source ids start at 1, so zero means nothing was added and the holder must be freed here.
  if (source == 0) {
    delete callback;
    return fail("cannot watch descriptor " + std::to_string(fd));
  }
  return ReadableWatchId{source};
}

// Removing the source destroys its holder through delete_readable_callback.
void GtkBackend::unwatch_readable(ReadableWatchId id) { g_source_remove(static_cast<guint>(id)); }

Result<void> GtkBackend::spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to start");
  std::vector<char*> args;
  // exec-style calls take char* but do not modify the strings, which argv keeps alive through the
  // call.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: it keeps running when this process's terminal or
  // process group goes away.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program; the child inherits
  // this process's environment.
  const int error = posix_spawn(&pid, args[0], nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return fail(describe_os_error(error));
  // The loop collects its exit status, so no zombie is left behind.
  g_child_watch_add(pid, reap_child, nullptr);
  return {};
}

void GtkBackend::exit_now(int code) {
  // _exit skips stdio's own flushing, static destructors and atexit handlers, so buffered output
  // is written out here first.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace shell
