#pragma once

#include <memory>

#include "shell/core/service.hpp"

namespace shell {

// "store"
std::unique_ptr<Service> settings_store_service();

}  // namespace shell
