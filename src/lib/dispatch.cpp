#include "lib/dispatch.hpp"

namespace connector {

bool dispatch_command(shell::App&, shell::Invoke&) { return false; }

}  // namespace connector
