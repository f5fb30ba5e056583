#include "commands/install_plugin.hpp"

namespace connector {

shell::Result<void> install_plugin(shell::App&) { return shell::fail("not implemented"); }

}  // namespace connector
