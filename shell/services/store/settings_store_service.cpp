#include "shell/services/store/settings_store_service.hpp"

namespace shell {

std::unique_ptr<Service> settings_store_service() {
  return std::make_unique<UnimplementedService>("store");
}

}  // namespace shell
