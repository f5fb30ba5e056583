#pragma once

#include <memory>

#include "shell/core/app/service.hpp"

namespace shell {

// "resources": the page closes its handles of native objects here.
std::unique_ptr<Service> resources_service();

}  // namespace shell
