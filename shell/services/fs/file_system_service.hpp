#pragma once

#include <memory>

#include "shell/core/app/service.hpp"

namespace shell {

// "fs"
std::unique_ptr<Service> file_system_service();

}  // namespace shell
