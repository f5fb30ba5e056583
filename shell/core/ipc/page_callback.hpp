#pragma once

#include <cstdint>
#include <string>

#include "shell/core/ipc/json_text.hpp"
#include "shell/core/ipc/protocol.hpp"

namespace shell {

// The page-global function that the bridge installed under id, as a script
// expression that names it.
inline std::string page_callback(std::uint32_t id) {
  return "window[" +
         json_string_literal(std::string(protocol::callback_prefix) + std::to_string(id)) + "]";
}

}  // namespace shell
