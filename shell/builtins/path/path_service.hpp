#pragma once

#include <memory>

#include "shell/core/app/service.hpp"

namespace shell {

// "path": the shell's built-in path service: base folders by number and the
// text operations on paths.
std::unique_ptr<Service> path_service();

}  // namespace shell
