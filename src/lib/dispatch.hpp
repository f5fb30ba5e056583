#pragma once

#include "shell/core/app/app.hpp"
#include "shell/core/ipc/invoke.hpp"

namespace connector {

// The command handler: runs read_file, write_file and install_plugin; false
// for any other key.
bool dispatch_command(shell::App& app, shell::Invoke& call);

}  // namespace connector
