#pragma once

#include <memory>

#include "shell/core/service.hpp"

namespace shell {

// "updater"
std::unique_ptr<Service> updater_service();

}  // namespace shell
