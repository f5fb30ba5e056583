#include "shell/services/notification/notification_service.hpp"

namespace shell {

std::unique_ptr<Service> notification_service() {
  return std::make_unique<UnimplementedService>("notification");
}

}  // namespace shell
