#include "shell/services/process/process_service.hpp"

namespace shell {

std::unique_ptr<Service> process_service() {
  return std::make_unique<UnimplementedService>("process");
}

}  // namespace shell
