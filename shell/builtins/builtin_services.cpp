/*
 * Registers the path service, then the resources service, on the builder through chained
 * add_builtin_service calls.
 */
#include "shell/builtins/builtin_services.hpp"

#include "shell/builtins/path/path_service.hpp"
#include "shell/builtins/resources/resources_service.hpp"

namespace shell {

void add_builtin_services(Builder& builder) {
  builder.add_builtin_service(path_service()).add_builtin_service(resources_service());
}

}  // namespace shell
