#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "shell/core/app/builder.hpp"
#include "shell/core/app/context_types.hpp"
#include "shell/core/result.hpp"

namespace connector {

// The application description: the ten services in order and the three hooks.
shell::Builder describe_application();

// Describes the application, builds the context on the start-up thread and
// runs the shell. Does not return while the program works; returns when
// another copy already runs for this user and has brought its window forward.
void run();

// run's start-up with its platform steps open to tests: the context builder,
// the start-up thread's stack size, what runs the shell and the folder that
// one copy of the program at a time may use (none: no such guard).
struct StartupSteps {
  std::function<shell::AppContext()> build_context;
  std::size_t stack_size;
  std::function<void(shell::Builder, shell::AppContext)> run_shell;
  std::function<shell::Result<std::string>(const shell::AppContext&)> instance_folder = {};
};
void run_with(const StartupSteps& steps);

}  // namespace connector
