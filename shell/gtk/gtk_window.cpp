/*
 * Builds a top-level GTK window that holds a WebKit view of the program's own page, and passes the
 * window's close requests to the runtime. The constructor applies the window description, then
 * paints the page background before anything is drawn. It attaches the bridge's scripts, loads the
 * page's URL, and only then maximizes, fullscreens and shows the window. A policy handler keeps
 * the view on its own origin and refuses new windows. The destructor disconnects its handler
 * before destroying the window it holds a reference to.
 */
#include "shell/gtk/gtk_window.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <string>

#include "shell/core/app/page_origin.hpp"
#include "shell/core/app/runtime.hpp"
#include "shell/gtk/page_bridge.hpp"

namespace shell {
namespace {

GdkPixbuf* pixbuf_from_icon(const Icon& icon) {
  // Rejects any icon whose byte count is not width × height × 4. For example, a 16×16 icon needs
  // exactly 1024 bytes; any other size gives no icon.
  if (icon.rgba.empty() || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return nullptr;
  }
  // There is no destroy function: gdk_pixbuf_new_from_data does not copy, so the pixbuf points
  // into the icon's own bytes.
  return gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                  static_cast<int>(icon.width), static_cast<int>(icon.height),
                                  static_cast<int>(icon.width * 4), nullptr, nullptr);
}

WebKitWebView* make_web_view(const WindowDescription& config, WebKitWebContext* context,
                             bool controlled_by_automation) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, config.page_scripts);
  // The page is plain HTML and CSS: software drawing costs no start-up time
  // and keeps the web process's memory far lower on machines without a GPU.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // web-context and is-controlled-by-automation are construct-only properties, so they go in
  // through g_object_new. The view takes its own reference to settings, which is why the local one
  // is dropped just after.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "settings", settings, "is-controlled-by-automation",
                                            controlled_by_automation, nullptr));
  g_object_unref(settings);
  return view;
}

// Until the toolkit first draws, the X server fills a mapped window with the
// window's own background, which GDK leaves empty, so whatever lies behind it
// shows through.
void fill_x_background(GdkWindow* window, const Colour& colour) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  GdkVisual* visual = gdk_window_get_visual(window);
  unsigned long pixel = 0;
  unsigned long colour_bits = 0;
  // For each channel, it reads the visual's mask, shift and precision and packs the 8-bit value
  // into those bits. For example, 5-bit red at shift 11 turns 200 into 200 >> 3 = 25, placed as 25
  // << 11 under the mask. colour_bits collects every bit used by colour.
  const auto add = [&](auto details, std::uint8_t value) {
    guint32 mask = 0;
    int shift = 0;
    int precision = 0;
    details(visual, &mask, &shift, &precision);
    pixel |= (static_cast<unsigned long>(value) >> (8 - std::min(precision, 8)) << shift) & mask;
    colour_bits |= mask;
  };
  add(gdk_visual_get_red_pixel_details, colour.red);
  add(gdk_visual_get_green_pixel_details, colour.green);
  add(gdk_visual_get_blue_pixel_details, colour.blue);
  // Opaque on a visual with an alpha channel.
  if (gdk_visual_get_depth(visual) == 32) pixel |= 0xffffffffUL & ~colour_bits;
  // Sets the X window's own background pixel, which the server uses to fill the window before GTK
  // draws anything.
  XSetWindowBackground(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), pixel);
}

// The window and the web view start in the page's own background, so that
// nothing lighter shows between the window's mapping and the page's first
// frame.
void paint_page_background(GtkWindow* window, WebKitWebView* view, const Colour& colour) {
  // Alpha is fixed at 1.0, so the view's background is always opaque.
  const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &rgba);
  const std::string css = "window { background-color: rgb(" + std::to_string(colour.red) + "," +
                          std::to_string(colour.green) + "," + std::to_string(colour.blue) + "); }";
  GtkCssProvider* provider = gtk_css_provider_new();
  // The same colour is applied as CSS on the window's style context, at application priority so
  // that it overrides the theme's window background.
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  // Realizing creates the GdkWindow now, so its X background can be set before the window is first
  // mapped.
  gtk_widget_realize(GTK_WIDGET(window));
  fill_x_background(gtk_widget_get_window(GTK_WIDGET(window)), colour);
}

// The window shows the program's own page and nothing else: the window and
// its frames never navigate to another origin, and no new window opens. Links
// to other sites reach the desktop's browser through the opener instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves the decision to WebKit's default handling. Only responses and
  // navigations to the own page get this.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (is_own_page(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
      return FALSE;
    }
  }
  // Every other case ends here. New-window requests and navigations to any other address are
  // ignored, and TRUE tells WebKit the decision is made.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

GtkWebWindow::GtkWebWindow(Runtime& runtime, PageBridge& bridge, const WindowDescription& config,
                           const std::vector<std::string>& page_scripts, WebKitWebContext* context,
                           bool controlled_by_automation)
    : runtime_(runtime), label_(config.label) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // Sinks the floating reference so this object owns one. The destructor's gtk_widget_destroy
  // followed by g_object_unref balances it.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.title_bar_and_border);
  gtk_window_set_deletable(window_, config.closable);
  gtk_window_set_skip_taskbar_hint(window_, !config.taskbar_button);
  gtk_window_set_keep_above(window_, config.always_on_top);
  gtk_window_set_keep_below(window_, config.always_at_bottom);
  if (config.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = pixbuf_from_icon(runtime.context().default_window_icon)) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);

  web_view_ = make_web_view(config, context, controlled_by_automation);
  // The policy handler needs no data; it judges only the request's URI.
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // Painted before the bridge attaches and the page loads, so the first frame already has the
  // page's colour.
  if (const auto& background = runtime.context().page_background) {
    paint_page_background(window_, web_view_, *background);
  }
  // The bridge's user scripts must be on the view before the load starts, because they are
  // injected at document start.
  bridge.attach(web_view_, label_, page_scripts);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  // "index.html" maps to the origin's root, giving kPageOrigin + "/". Any other page, such as
  // "about.html", gives kPageOrigin + "/about.html".
  const std::string url =
      std::string(kPageOrigin) + "/" + (config.page == "index.html" ? std::string() : config.page);
  webkit_web_view_load_uri(web_view_, url.c_str());

  // Maximize and fullscreen are requested before the window is shown, so it maps already in that
  // state.
  if (config.maximized) gtk_window_maximize(window_);
  if (config.full_screen) gtk_window_fullscreen(window_);
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(window_));
    // Focus is requested only when the window is shown here.
    if (config.focused) gtk_window_present(window_);
  }
}

GtkWebWindow::~GtkWebWindow() {
  // Disconnects first, so no handler that has this object as its data can run once the object is
  // gone.
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  WindowEvent event(WindowEventKind::AskedToClose);
  // When the runtime answers true, FALSE lets GTK's default handler close and destroy the window.
  // When it answers false, TRUE keeps the window open.
  return window->runtime_.deliver_window_event(*window, event) ? FALSE : TRUE;
}

void GtkWebWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }
void GtkWebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void GtkWebWindow::unminimize() { gtk_window_deiconify(window_); }
// gtk_window_present shows the window if it is hidden, raises it and asks for focus.
void GtkWebWindow::set_focus() { gtk_window_present(window_); }

}  // namespace shell
