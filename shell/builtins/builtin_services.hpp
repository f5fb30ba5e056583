#pragma once

#include "shell/core/app/builder.hpp"

namespace shell {

// Gives the builder the shell's built-in services that are built: "path" and
// "resources". The runtime answers for the other built-in names itself.
void add_builtin_services(Builder& builder);

}  // namespace shell
