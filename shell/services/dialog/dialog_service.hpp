#pragma once

#include <memory>

#include "shell/core/service.hpp"

namespace shell {

// "dialog"
std::unique_ptr<Service> dialog_service();

}  // namespace shell
