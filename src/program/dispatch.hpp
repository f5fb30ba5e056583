#pragma once

#include "shell/core/app/app.hpp"
#include "shell/core/ipc/page_call.hpp"

namespace connector {

// The command handler: takes read_file, write_file and install_plugin and
// runs them on the background executor, where they settle the call; false
// for any other key.
bool dispatch_command(shell::App& app, shell::PageCall& call);

}  // namespace connector
