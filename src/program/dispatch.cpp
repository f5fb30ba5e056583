#include "program/dispatch.hpp"

#include "commands/install_plugin.hpp"
#include "commands/read_file.hpp"
#include "commands/show_spare_copy.hpp"
#include "commands/write_file.hpp"
#include "shell/core/app/executor.hpp"
#include "shell/core/ipc/call_args.hpp"

namespace connector {
namespace {

shell::Result<shell::Json> run_read_file(const shell::CallArgs& args) {
  auto path = args.path("path");
  if (!path) return path.error();
  auto text = read_file(path.value());
  if (!text) return text.error();
  return shell::Json(std::move(text.value()));
}

shell::Result<shell::Json> run_write_file(const shell::Identity& identity,
                                          const shell::CallArgs& args) {
  auto path = args.path("path");
  if (!path) return path.error();
  // The content stays where the call body holds it: it can be tens of MiB.
  auto content = args.string_at("content");
  if (!content) return content.error();
  const auto spare = spare_among_backups(identity, path.value());
  auto written = write_file(path.value(), *content.value(), spare ? &*spare : nullptr);
  if (!written) return written.error();
  return shell::Json(nullptr);
}

}  // namespace

bool dispatch_command(shell::App& app, shell::PageCall& call) {
  // Each command blocks on files or the network, so it runs off the loop and
  // the window and the tray stay answering meanwhile.
  auto run = [&](auto command) {
    app.executor().run([command = std::move(command), key = call.command,
                        body = std::move(call.body),
                        reply = call.reply] { reply.settle(command(shell::CallArgs(body, key))); });
  };
  if (call.command == "read_file") {
    run(run_read_file);
  } else if (call.command == "install_plugin") {
    // Downloads wait on servers: a thread of its own, never one the short
    // file tasks need.
    app.executor().run_long([&app, reply = call.reply] { reply.settle(install_plugin(app)); });
  } else if (call.command == "write_file") {
    run([&identity = app.context().config.identity](const shell::CallArgs& args) {
      return run_write_file(identity, args);
    });
  } else {
    return false;
  }
  return true;
}

}  // namespace connector
