#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/app/context_types.hpp"
#include "shell/core/app/menu.hpp"

namespace shell {

class App;

// An icon's pixels owned by the tray icon: straight-alpha RGBA rows.
struct IconImage {
  std::vector<std::uint8_t> rgba;
  unsigned width = 0;
  unsigned height = 0;

  // A copy of icon, or nothing when its pixels do not fill its size.
  static std::optional<IconImage> copy_of(const Icon& icon);
};

enum class TrayPointerGesture { Click, DoubleClick, Enter, Move, Leave };
enum class PointerButton { Left, Right, Middle };
enum class ButtonPhase { Down, Up };

struct ScreenPosition {
  double x = 0;
  double y = 0;
};

struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// What the pointer did over a tray icon. button is set for Click and
// DoubleClick, buttonState for Click only.
struct TrayPointerAction {
  TrayPointerGesture kind = TrayPointerGesture::Move;
  std::string id;
  ScreenPosition position;
  ScreenRect rect;
  std::optional<PointerButton> button;
  std::optional<ButtonPhase> buttonState;
};

// A built tray icon as its handler sees it: the application is reached through it.
class TrayIcon {
 public:
  TrayIcon(App& app, std::string id) : app_(app), id_(std::move(id)) {}
  App& app() const { return app_; }
  const std::string& id() const { return id_; }

 private:
  App& app_;
  std::string id_;
};

using MenuChoiceHandler = std::function<void(App&, const MenuChoice&)>;
using TrayPointerHandler = std::function<void(TrayIcon&, const TrayPointerAction&)>;

// Everything a tray icon is made from. The shell keeps the built icon for the
// rest of the process.
struct TrayIconDescription {
  std::string id;
  std::optional<IconImage> image;
  std::optional<std::string> tooltip;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  MenuChoiceHandler menu_handler;
  TrayPointerHandler icon_handler;
};

// Hands out tray icon ids: the decimal text of 1, 2, 3, ...
class TrayIdSequence {
 public:
  std::string next();

 private:
  std::uint64_t last_ = 0;
};

// The next id of the process-wide counter. Any thread.
std::string next_tray_icon_id();

}  // namespace shell
