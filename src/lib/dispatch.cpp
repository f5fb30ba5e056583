#include "lib/dispatch.hpp"

#include "commands/install_plugin.hpp"
#include "commands/read_file.hpp"
#include "commands/write_file.hpp"
#include "shell/core/ipc/call_args.hpp"

namespace connector {
namespace {

// Only the error's message reaches the caller; the rest of the error is dropped.
void settle(shell::Invoke& call, shell::Result<shell::Json> answer) {
  if (answer) {
    call.reply.resolve(std::move(answer.value()));
  } else {
    call.reply.reject(answer.error().message);
  }
}

// Commands that return nothing answer with JSON null, so resolve always gets a value.
shell::Result<shell::Json> null_or(shell::Result<void> done) {
  if (!done) return done.error();
  return shell::Json(nullptr);
}

shell::Result<shell::Json> run_read_file(const shell::CallArgs& args) {
  auto path = args.string("path");
  // A missing or unusable "path" argument is answered with the argument reader's own error, and
  // the file is never touched.
  if (!path) return path.error();
  auto text = read_file(path.value());
  if (!text) return text.error();
  return shell::Json(std::move(text.value()));
}

shell::Result<shell::Json> run_write_file(const shell::CallArgs& args) {
  auto path = args.string("path");
  if (!path) return path.error();
  auto content = args.string("content");
  if (!content) return content.error();
  // No spare copy is passed here, unlike install_plugin's write of the show file.
  return null_or(write_file(path.value(), content.value()));
}

}  // namespace

bool dispatch_command(shell::App& app, shell::Invoke& call) {
  const shell::CallArgs args(call.body, call.command);
  if (call.command == "read_file") {
    settle(call, run_read_file(args));
  } else if (call.command == "install_plugin") {
    // install_plugin reads no arguments from the call; its settings come from the app's store.
    settle(call, null_or(install_plugin(app)));
  } else if (call.command == "write_file") {
    settle(call, run_write_file(args));
  } else {
    // The call is not answered here; false tells the caller that no command matched.
    return false;
  }
  return true;
}

}  // namespace connector
