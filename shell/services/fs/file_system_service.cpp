#include "shell/services/fs/file_system_service.hpp"

namespace shell {

std::unique_ptr<Service> file_system_service() {
  return std::make_unique<UnimplementedService>("fs");
}

}  // namespace shell
