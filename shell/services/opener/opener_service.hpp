#pragma once

#include <memory>

#include "shell/core/app/service.hpp"

namespace shell {

// "opener"
std::unique_ptr<Service> opener_service();

}  // namespace shell
