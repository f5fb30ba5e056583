#include "shell/services/persisted_scope/persisted_scope_service.hpp"

namespace shell {

std::unique_ptr<Service> persisted_scope_service() {
  return std::make_unique<UnimplementedService>("persisted-scope");
}

}  // namespace shell
