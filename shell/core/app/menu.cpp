/*
 * Builds the one-line debug text of a menu id, escaping quotes, backslashes and control
 * characters.
 */
#include "shell/core/app/menu.hpp"

#include <cstdio>

namespace shell {

std::string debug_form(const MenuId& id) {
  std::string text = "MenuId(\"";
  for (const char c : id.value) {
    switch (c) {
      case '"':
        text += "\\\"";
        break;
      case '\\':
        text += "\\\\";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          text += escaped;
        } else {
          text += c;
        }
    }
  }
  return text + "\")";
}

}  // namespace shell
