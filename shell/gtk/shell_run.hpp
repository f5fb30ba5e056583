#pragma once

#include "shell/core/app/builder.hpp"
#include "shell/core/app/context_types.hpp"

namespace shell {

// Builds the application on the calling thread and runs its event loop there;
// returns only by ending the process with the exit code that was asked for.
[[noreturn]] void shell_run(Builder builder, AppContext context);

}  // namespace shell
