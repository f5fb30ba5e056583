#pragma once

#include <memory>

#include "shell/core/app/service.hpp"

namespace shell {

// "persisted-scope"
std::unique_ptr<Service> persisted_scope_service();

}  // namespace shell
