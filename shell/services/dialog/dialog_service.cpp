#include "shell/services/dialog/dialog_service.hpp"

namespace shell {

std::unique_ptr<Service> dialog_service() {
  return std::make_unique<UnimplementedService>("dialog");
}

}  // namespace shell
