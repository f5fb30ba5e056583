// The floor the program's start-up and memory are measured against: one GTK
// window with one web view showing a page, set up the way the program sets up
// its own window (an own web context, the page served from the "app" scheme,
// the same web-view settings, automation only when WebKitWebDriver starts it)
// and doing nothing else. The page is a one-line document, or the files of
// the folder BENCH_PAGE_DIR served as they lie, uncompressed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr const char* kScheme = "app";
constexpr const char* kPageUri = "app://localhost/";
constexpr std::string_view kPage =
    "<!doctype html><title>Bare window</title><p>A bare GTK and WebKitGTK window.</p>\n";
constexpr int kWidth = 800;
constexpr int kHeight = 600;

void respond(WebKitURISchemeRequest* request, GBytes* body, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

const char* content_type(std::string_view path) {
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".svg")) return "image/svg+xml";
  return "text/html";
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const char* folder = std::getenv("BENCH_PAGE_DIR");
  if (folder == nullptr) {
    GBytes* body = g_bytes_new_static(kPage.data(), kPage.size());
    respond(request, body, "text/html");
    g_bytes_unref(body);
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents((folder + path).c_str(), &contents, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* body = g_bytes_new_take(contents, length);
  respond(request, body, content_type(path));
  g_bytes_unref(body);
}

WebKitWebContext* make_context() {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, kScheme, serve_page, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  return context;
}

// The same settings as the program's window, so that the two differ only in
// what the program itself adds.
WebKitSettings* make_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

const char* policy_name(WebKitHardwareAccelerationPolicy policy) {
  switch (policy) {
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS:
      return "always";
    case WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER:
      return "never";
    default:
      return "on-demand";
  }
}

// Read back from the objects in use rather than restated, so the line shows
// what the engine was actually given.
void print_settings(WebKitWebView* view, bool automation) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  std::printf(
      "bare window settings: own web context, page %s from the \"%s\" scheme (%s; secure, "
      "CORS-enabled), window %dx%d, enable-javascript=%s, hardware-acceleration-policy=%s, "
      "is-controlled-by-automation=%s\n",
      kPageUri, kScheme,
      std::getenv("BENCH_PAGE_DIR") != nullptr ? "files of BENCH_PAGE_DIR" : "a one-line page",
      kWidth, kHeight, webkit_settings_get_enable_javascript(settings) ? "true" : "false",
      policy_name(webkit_settings_get_hardware_acceleration_policy(settings)),
      automation ? "true" : "false");
  std::fflush(stdout);
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bench-bare-window");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open a display\n");
    return 1;
  }
  // WebKitWebDriver starts the browser it drives with this variable set.
  const bool automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  WebKitWebContext* context = make_context();
  WebKitSettings* settings = make_settings();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                   settings, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }
  print_settings(view, automation);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, kPageUri);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
