#pragma once

#include <cstddef>
#include <functional>

#include "shell/core/app/app_context.hpp"
#include "shell/core/app/builder.hpp"

namespace connector {

// The application description: the ten services in order and the three hooks.
shell::Builder describe_application();

// Describes the application, builds the context on the start-up thread and
// runs the shell. Does not return while the program works.
void run();

// run's start-up with its platform steps open to tests: the context builder,
// the start-up thread's stack size and what runs the shell.
struct StartupSteps {
  std::function<shell::AppContext()> build_context;
  std::size_t stack_size;
  std::function<void(shell::Builder, shell::AppContext)> run_shell;
};
void run_with(const StartupSteps& steps);

}  // namespace connector
