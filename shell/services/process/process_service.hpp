#pragma once

#include <memory>

#include "shell/core/app/service.hpp"

namespace shell {

// "process"
std::unique_ptr<Service> process_service();

}  // namespace shell
