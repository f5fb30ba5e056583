#pragma once

#include "shell/core/app.hpp"
#include "shell/core/result.hpp"

namespace connector {

// Downloads the plugin archive, replaces the plugin folder beside the show
// file and hands the show file to the Brevindel server, whose answer replaces it.
shell::Result<void> install_plugin(shell::App& app);

}  // namespace connector
