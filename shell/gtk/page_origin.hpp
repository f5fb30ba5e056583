#pragma once

namespace shell {

// The custom scheme and origin under which the shell serves the program's
// own embedded page; nothing else is local content.
inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageOrigin = "app://localhost";

}  // namespace shell
