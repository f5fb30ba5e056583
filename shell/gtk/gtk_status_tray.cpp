#include "shell/gtk/gtk_status_tray.hpp"

#include <gdk/gdkx.h>

#include "shell/core/app/runtime.hpp"

// GtkStatusIcon is the only XEmbed tray icon GTK 3 offers; it is deprecated
// in favour of nothing that works on X11 tray hosts.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace shell {
namespace {

GdkPixbuf* pixbuf_of(const IconImage& image) {
  GBytes* pixels = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(pixels);
  return pixbuf;
}

std::optional<PointerButton> button_of(guint number) {
  switch (number) {
    case GDK_BUTTON_PRIMARY:
      return PointerButton::Left;
    case GDK_BUTTON_MIDDLE:
      return PointerButton::Middle;
    case GDK_BUTTON_SECONDARY:
      return PointerButton::Right;
    default:
      return std::nullopt;
  }
}

// GDK reports the second press of a double click as a plain press followed
// at once by a double-press event. Tray icon handlers see that press as the
// DoubleClick alone, as the first press and release came before it.
bool second_press_of_double_click(const GdkEventButton* press) {
  GdkEvent* next = gdk_event_peek();
  const bool doubled =
      next && next->type == GDK_2BUTTON_PRESS && next->button.button == press->button;
  if (next) gdk_event_free(next);
  return doubled;
}

}  // namespace

GtkStatusTray::GtkStatusTray(Runtime& runtime, const TrayIconDescription& tray)
    : runtime_(runtime), id_(tray.id), menu_on_left_click_(tray.menu_on_left_click) {
  status_icon_ = gtk_status_icon_new();
  if (tray.image) {
    if (GdkPixbuf* pixbuf = pixbuf_of(*tray.image)) {
      gtk_status_icon_set_from_pixbuf(status_icon_, pixbuf);
      g_object_unref(pixbuf);
    }
  }
  if (tray.tooltip) gtk_status_icon_set_tooltip_text(status_icon_, tray.tooltip->c_str());
  if (tray.menu) build_menu(*tray.menu);
  // Handling the presses here keeps GtkStatusIcon's own activate and
  // popup-menu reactions out of the way.
  g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(status_icon_, "button-release-event", G_CALLBACK(on_button_release), this);
  watch_pointer_crossing();
  gtk_status_icon_set_visible(status_icon_, TRUE);
}

GtkStatusTray::~GtkStatusTray() {
  if (plug_) {
    g_signal_handlers_disconnect_by_data(plug_, this);
    g_object_unref(plug_);
  }
  g_signal_handlers_disconnect_by_data(status_icon_, this);
  gtk_status_icon_set_visible(status_icon_, FALSE);
  g_object_unref(status_icon_);
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void GtkStatusTray::build_menu(const Menu& menu) {
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (const MenuItem& item : menu.items) {
    // Not a mnemonic label: the text is shown exactly as given.
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(on_menu_item_activate), new MenuItemBinding{this, item.id},
        [](gpointer binding, GClosure*) { delete static_cast<MenuItemBinding*>(binding); },
        GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
  }
  gtk_widget_show_all(menu_);
}

// GtkStatusIcon reports no pointer crossing or movement of its own; its window
// inside the tray does. That window's widget outlives the tray host: when a
// new host appears, the icon gets a fresh X window on the same widget.
void GtkStatusTray::watch_pointer_crossing() {
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return;
  const guint32 xid = gtk_status_icon_get_x11_window_id(status_icon_);
  GdkWindow* window = xid ? gdk_x11_window_lookup_for_display(display, xid) : nullptr;
  gpointer widget = nullptr;
  if (window) gdk_window_get_user_data(window, &widget);
  if (!widget || !GTK_IS_WIDGET(widget)) return;
  plug_ = GTK_WIDGET(g_object_ref(widget));
  gtk_widget_add_events(plug_,
                        GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(plug_, "enter-notify-event", G_CALLBACK(on_enter), this);
  g_signal_connect(plug_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(plug_, "leave-notify-event", G_CALLBACK(on_leave), this);
}

TrayPointerAction GtkStatusTray::event_at(TrayPointerGesture kind, double x_root,
                                          double y_root) const {
  TrayPointerAction event;
  event.kind = kind;
  event.id = id_;
  event.position = {x_root, y_root};
  GdkRectangle area{};
  if (gtk_status_icon_get_geometry(status_icon_, nullptr, &area, nullptr)) {
    event.rect = {static_cast<double>(area.x), static_cast<double>(area.y),
                  static_cast<double>(area.width), static_cast<double>(area.height)};
  }
  return event;
}

void GtkStatusTray::deliver(const TrayPointerAction& event) {
  runtime_.deliver_tray_pointer(event);
}

gboolean GtkStatusTray::on_button_press(GtkStatusIcon*, GdkEventButton* press, gpointer self) {
  auto* tray = static_cast<GtkStatusTray*>(self);
  const auto button = button_of(press->button);
  if (!button) return TRUE;
  if (press->type == GDK_BUTTON_PRESS) {
    if (!second_press_of_double_click(press)) {
      TrayPointerAction event =
          tray->event_at(TrayPointerGesture::Click, press->x_root, press->y_root);
      event.button = button;
      event.buttonState = ButtonPhase::Down;
      tray->deliver(event);
    }
    // Every press of the menu's button opens it, the second of a double click
    // too: an operator who closes the menu and presses again at once expects
    // it back.
    const bool opens_menu =
        tray->menu_ && (button == PointerButton::Right ||
                        (button == PointerButton::Left && tray->menu_on_left_click_));
    if (opens_menu) {
      gtk_menu_popup_at_pointer(GTK_MENU(tray->menu_), reinterpret_cast<GdkEvent*>(press));
    }
  } else if (press->type == GDK_2BUTTON_PRESS) {
    TrayPointerAction event =
        tray->event_at(TrayPointerGesture::DoubleClick, press->x_root, press->y_root);
    event.button = button;
    tray->deliver(event);
  }
  return TRUE;
}

gboolean GtkStatusTray::on_button_release(GtkStatusIcon*, GdkEventButton* release, gpointer self) {
  auto* tray = static_cast<GtkStatusTray*>(self);
  const auto button = button_of(release->button);
  if (!button) return TRUE;
  TrayPointerAction event =
      tray->event_at(TrayPointerGesture::Click, release->x_root, release->y_root);
  event.button = button;
  event.buttonState = ButtonPhase::Up;
  tray->deliver(event);
  return TRUE;
}

gboolean GtkStatusTray::on_enter(GtkWidget*, GdkEventCrossing* crossing, gpointer self) {
  auto* tray = static_cast<GtkStatusTray*>(self);
  tray->deliver(tray->event_at(TrayPointerGesture::Enter, crossing->x_root, crossing->y_root));
  return FALSE;
}

gboolean GtkStatusTray::on_motion(GtkWidget*, GdkEventMotion* motion, gpointer self) {
  auto* tray = static_cast<GtkStatusTray*>(self);
  tray->deliver(tray->event_at(TrayPointerGesture::Move, motion->x_root, motion->y_root));
  return FALSE;
}

gboolean GtkStatusTray::on_leave(GtkWidget*, GdkEventCrossing* crossing, gpointer self) {
  auto* tray = static_cast<GtkStatusTray*>(self);
  tray->deliver(tray->event_at(TrayPointerGesture::Leave, crossing->x_root, crossing->y_root));
  return FALSE;
}

void GtkStatusTray::on_menu_item_activate(GtkMenuItem*, gpointer data) {
  const auto* binding = static_cast<MenuItemBinding*>(data);
  binding->tray->runtime_.deliver_menu_choice(MenuChoice{binding->id});
}

}  // namespace shell

G_GNUC_END_IGNORE_DEPRECATIONS
