#pragma once

#include "shell/core/app/context_types.hpp"

namespace connector {

// Everything fixed at build time: configuration, package identity, window
// icon, embedded page and the page's permissions. Reads no file.
shell::AppContext build_app_context();

}  // namespace connector
