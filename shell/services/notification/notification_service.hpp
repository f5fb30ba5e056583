#pragma once

#include <memory>

#include "shell/core/service.hpp"

namespace shell {

// "notification"
std::unique_ptr<Service> notification_service();

}  // namespace shell
