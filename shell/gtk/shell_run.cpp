#include "shell/gtk/shell_run.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "shell/core/app/runtime.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace shell {
namespace {

std::string canonical_executable_path() {
  std::error_code error;
  auto path = std::filesystem::canonical("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace

void shell_run(Builder builder, AppContext context) {
  GtkBackend backend;
  int code;
  {
    Runtime runtime(std::move(builder), std::move(context), backend, canonical_executable_path());
    code = runtime.run();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Static destructors of the GUI libraries are not meant to run after their
  // loop has ended; the orderly part of the exit has already happened.
  _exit(code);
}

}  // namespace shell
