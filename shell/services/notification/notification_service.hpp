#pragma once

#include <memory>

#include "shell/core/app/service.hpp"

namespace shell {

// "notification"
std::unique_ptr<Service> notification_service();

}  // namespace shell
