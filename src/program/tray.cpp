/*
 * Tray and window behaviour. setup_tray builds a tray icon from the default window icon, with a
 * Show/Quit menu and two event handlers. Closing a window hides it rather than ending it. The Show
 * item, a left press on the icon and any later restore all go through show_main_window, which
 * brings back the window named "main".
 */
#include "program/tray.hpp"

#include <optional>

#include "shell/core/os/print_line.hpp"

namespace connector {

shell::Result<void> setup_tray(shell::App& app) {
  auto show = app.menu_item_new("show", "Show", true, std::nullopt);
  // The items are made in order, and the first error is returned at once, so no tray is built.
  if (!show) return show.error();
  auto quit = app.menu_item_new("quit", "Quit", true, std::nullopt);
  if (!quit) return quit.error();
  auto menu = app.menu_new({std::move(show).value(), std::move(quit).value()});
  if (!menu) return menu.error();

  shell::TrayIconDescription tray = app.tray_builder_new();
  app.tray_set_icon(tray, app.context().default_window_icon);
  app.tray_set_tooltip(tray, "Brevindel QORV Connector");
  app.tray_set_menu(tray, std::move(menu).value());
  // The left button is kept off the menu so that handle_tray_icon_event can use it to show the
  // window.
  tray.menu_on_left_click = false;
  tray.menu_handler = handle_tray_menu_event;
  tray.icon_handler = handle_tray_icon_event;
  return app.tray_build(std::move(tray));
}

void hide_on_close(shell::Window& window, shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEventKind::AskedToClose) return;
  window.hide();
  // Cancelling the close keeps the hidden window alive for Show to bring back.
  event.close_prevent();
}

void handle_tray_menu_event(shell::App& app, const shell::MenuChoice& event) {
  if (event.id.value == "show") {
    show_main_window(app);
  } else if (event.id.value == "quit") {
    shell::print_line("quit menu item was clicked");
    app.exit(0);
  } else {
    shell::print_line("menu item " + shell::debug_form(event.id) + " not handled");
  }
}

void handle_tray_icon_event(shell::TrayIcon& icon, const shell::TrayPointerAction& event) {
  if (event.kind == shell::TrayPointerGesture::Click &&
      event.button == shell::PointerButton::Left && event.buttonState == shell::ButtonPhase::Down) {
    show_main_window(icon.app());
  }
}

void show_main_window(shell::App& app) {
  shell::Window* window = app.window_get("main");
  // When there is no window named "main", nothing happens.
  if (!window) return;
  window->unminimize();
  window->show();
  window->set_focus();
}

}  // namespace connector
