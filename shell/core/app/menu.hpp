#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

// The id a menu item reports when it is chosen; compared exactly.
struct MenuId {
  std::string value;
  friend bool operator==(const MenuId&, const MenuId&) = default;
};

// MenuId("show"): the id quoted and escaped so that it stays on one line and
// cannot be mistaken for the text around it.
std::string debug_form(const MenuId& id);

struct MenuItem {
  MenuId id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

// A flat menu: items in the order they are shown.
struct Menu {
  std::vector<MenuItem> items;
};

// The operator chose the menu item with this id.
struct MenuChoice {
  MenuId id;
};

}  // namespace shell
