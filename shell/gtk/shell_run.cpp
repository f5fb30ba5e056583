#include "shell/gtk/shell_run.hpp"

#include <unistd.h>

#include <cstdio>

#include "shell/core/app/runtime.hpp"
#include "shell/core/os/process_start.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace shell {

void shell_run(Builder builder, AppContext context) {
  // Neither is ever destroyed: long background tasks may still hold the App
  // when the loop ends, and static destructors of the GUI libraries are not
  // meant to run after their loop has ended. The orderly part of the exit
  // happens inside run().
  auto* backend = new GtkBackend;
  auto* runtime = new Runtime(std::move(builder), std::move(context), *backend,
                              ProcessStart{running_executable_path(), process_arguments()});
  const int code = runtime->run();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace shell
