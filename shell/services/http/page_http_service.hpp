#pragma once

#include <memory>

#include "shell/core/app/service.hpp"

namespace shell {

// "http"
std::unique_ptr<Service> page_http_service();

}  // namespace shell
