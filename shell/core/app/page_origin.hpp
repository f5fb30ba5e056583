#pragma once

#include <string_view>

namespace shell {

// The custom scheme and origin under which the shell serves the program's
// own embedded page; nothing else is local content.
inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageOrigin = "app://localhost";

// Whether uri is an address of the program's own page.
inline bool is_own_page(const char* uri) {
  const std::string_view text = uri ? uri : "";
  const std::string_view origin = kPageOrigin;
  return text.starts_with(origin) && text.substr(origin.size()).starts_with('/');
}

}  // namespace shell
