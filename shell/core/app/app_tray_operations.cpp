/*
 * Gives App's tray operations their base behaviour: menus, items and descriptions are plain values
 * built and edited in place, while building the tray is refused.
 */
#include "shell/core/app/app.hpp"

namespace shell {

Result<MenuItem> App::menu_item_new(std::string id, std::string text, bool enabled,
                                    std::optional<std::string> accelerator) {
  // Tray menus show no shortcut keys on any backend; a given one would be
  // silently lost.
  if (accelerator) return fail("tray menu items take no accelerator");
  // The accelerator slot is left empty, since any given accelerator was refused above.
  return MenuItem{MenuId{std::move(id)}, std::move(text), enabled, std::nullopt};
}

Result<Menu> App::menu_new(std::vector<MenuItem> items) { return Menu{std::move(items)}; }

TrayIconDescription App::tray_builder_new() {
  TrayIconDescription tray;
  tray.id = next_tray_icon_id();
  return tray;
}

void App::tray_set_icon(TrayIconDescription& tray, const Icon& icon) {
  tray.image = IconImage::copy_of(icon);
}

void App::tray_set_tooltip(TrayIconDescription& tray, std::string tooltip) {
  tray.tooltip = std::move(tooltip);
}

void App::tray_set_menu(TrayIconDescription& tray, Menu menu) { tray.menu = std::move(menu); }

// Virtual, so a derived App may replace this refusal. The description is ignored here.
Result<void> App::tray_build(TrayIconDescription) {
  return fail("this application cannot show tray icons");
}

}  // namespace shell
