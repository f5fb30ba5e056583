#include "shell/services/http/page_http_service.hpp"

namespace shell {

std::unique_ptr<Service> page_http_service() {
  return std::make_unique<UnimplementedService>("http");
}

}  // namespace shell
