#include "shell/services/autostart/start_at_login_service.hpp"

namespace shell {

std::unique_ptr<Service> start_at_login_service(LoginLauncher, std::vector<std::string>) {
  return std::make_unique<UnimplementedService>("autostart");
}

}  // namespace shell
