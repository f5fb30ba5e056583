#pragma once

#include <memory>

#include "shell/core/app/service.hpp"

namespace shell {

// "updater"
std::unique_ptr<Service> updater_service();

}  // namespace shell
