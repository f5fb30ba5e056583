#include "shell/gtk/gtk_backend.hpp"

#include <gdk/gdkx.h>

#include <cstdlib>

#include "shell/core/app/runtime.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/page_scheme.hpp"

namespace shell {
namespace {

gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// WebKitWebDriver starts the browser it drives with an inspector server
// address in this variable; automation is allowed only then.
bool started_by_web_driver() { return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr; }

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  auto* window = dynamic_cast<GtkWebWindow*>(runtime->window_get("main"));
  return window ? window->web_view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, runtime->context().config.identity.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

}  // namespace

GtkBackend::GtkBackend() = default;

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
  automation_ = started_by_web_driver();
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started),
                     runtime_);
  }
  return {};
}

Result<std::unique_ptr<Window>> GtkBackend::create_window(const WindowConfig& config) {
  return std::unique_ptr<Window>(
      std::make_unique<GtkWebWindow>(*runtime_, *bridge_, config, web_context_, automation_));
}

void GtkBackend::run_loop(std::function<void()> on_ready) {
  post(std::move(on_ready));
  gtk_main();
}

void GtkBackend::quit() { gtk_main_quit(); }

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

void GtkBackend::run_page_script(const std::string& window_label, const std::string& script) {
  auto* window = dynamic_cast<GtkWebWindow*>(runtime_->window_get(window_label));
  if (!window) return;
  webkit_web_view_evaluate_javascript(window->web_view(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace shell
