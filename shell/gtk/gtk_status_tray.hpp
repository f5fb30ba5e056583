#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/core/app/tray_icon.hpp"

namespace shell {

class Runtime;

// One tray icon on the XEmbed system tray, with its pop-up menu. Pointer
// events and menu choices go to the runtime. The icon docks again by itself
// whenever a new tray host takes over, keeping its image, tooltip and menu.
class GtkStatusTray {
 public:
  GtkStatusTray(Runtime& runtime, const TrayIconDescription& tray);
  ~GtkStatusTray();
  GtkStatusTray(const GtkStatusTray&) = delete;
  GtkStatusTray& operator=(const GtkStatusTray&) = delete;

 private:
  struct MenuItemBinding {
    GtkStatusTray* tray;
    MenuId id;
  };

  void build_menu(const Menu& menu);
  void watch_pointer_crossing();
  TrayPointerAction event_at(TrayPointerGesture kind, double x_root, double y_root) const;
  void deliver(const TrayPointerAction& event);

  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_enter(GtkWidget*, GdkEventCrossing* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_leave(GtkWidget*, GdkEventCrossing* event, gpointer self);
  static void on_menu_item_activate(GtkMenuItem*, gpointer choice);

  Runtime& runtime_;
  std::string id_;
  bool menu_on_left_click_;
  GtkStatusIcon* status_icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* plug_ = nullptr;  // the icon's own window inside the tray, when found
};

}  // namespace shell
