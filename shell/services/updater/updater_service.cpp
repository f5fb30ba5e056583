#include "shell/services/updater/updater_service.hpp"

namespace shell {

std::unique_ptr<Service> updater_service() {
  return std::make_unique<UnimplementedService>("updater");
}

}  // namespace shell
