#pragma once

#include <memory>

#include "shell/core/service.hpp"

namespace shell {

// "process"
std::unique_ptr<Service> process_service();

}  // namespace shell
