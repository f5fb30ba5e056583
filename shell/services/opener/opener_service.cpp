#include "shell/services/opener/opener_service.hpp"

namespace shell {

std::unique_ptr<Service> opener_service() {
  return std::make_unique<UnimplementedService>("opener");
}

}  // namespace shell
