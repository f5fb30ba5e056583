#pragma once

#include <memory>

#include "shell/core/app/service.hpp"

namespace shell {

// "dialog"
std::unique_ptr<Service> dialog_service();

}  // namespace shell
