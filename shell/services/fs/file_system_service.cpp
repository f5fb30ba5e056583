#include "shell/services/fs/file_system_service.hpp"

#include "shell/core/app/app.hpp"
#include "shell/core/app/executor.hpp"
#include "shell/core/ipc/command_key.hpp"
#include "shell/services/fs/file_watch.hpp"
#include "shell/services/fs/fs_call.hpp"
#include "shell/services/fs/fs_commands.hpp"

namespace shell {
namespace {

// The call's own scopes and the run-time scope as one: a deny entry of any
// of them wins over an allow entry of any other.
PermissionScope scope_of(const CallScope& call_scope, const RuntimeScope& runtime) {
  PermissionScope scope = runtime.as_scope();
  auto add = [&](const PermissionScope* part) {
    if (!part) return;
    scope.allow.insert(scope.allow.end(), part->allow.begin(), part->allow.end());
    scope.deny.insert(scope.deny.end(), part->deny.begin(), part->deny.end());
  };
  for (const auto* part : call_scope.command) add(part);
  add(call_scope.service);
  return scope;
}

// Each change is sent as it happens: the page never asks for a watch that
// collects changes over a delay or looks into subfolders.
Result<ReplyPayload> watch(App& app, const FsCall& call, const std::string& window) {
  auto recursive = call.option_flag("recursive", false);
  if (!recursive) return recursive.error();
  if (recursive.value()) return fail("a watch of subfolders is not supported");
  if (call.has_option("delayMs")) return fail("a watch with a delay is not supported");
  auto channel = call.args().channel("onEvent", app, window);
  if (!channel) return channel.error();
  auto paths = call.paths("paths");
  if (!paths) return paths.error();
  auto watcher = FolderWatcher::start(paths.value(), call.scope(), call.identity());
  if (!watcher) return watcher.error();
  auto started = FileWatch::start(app, std::move(watcher.value()), std::move(channel).value());
  if (!started) return started.error();
  return ReplyPayload(Json(app.resources().add(std::move(started.value()))));
}

Result<ReplyPayload> unwatch(App& app, const FsCall& call) {
  auto rid = call.rid();
  if (!rid) return rid.error();
  if (auto watch = app.resources().find_as<FileWatch>(rid.value()); !watch) return watch.error();
  app.resources().close(rid.value());
  return ReplyPayload(Json(nullptr));
}

}  // namespace

FileSystemService::FileSystemService()
    : Service("fs"), runtime_scope_(std::make_shared<RuntimeScope>()) {}

void FileSystemService::handle(App& app, const std::string& command, PageCall& call) {
  const Identity& identity = app.context().config.identity;
  // The watch belongs to the event loop, which polls it.
  if (command == "watch" || command == "unwatch") {
    const FsCall fs_call(call.body, command, scope_of(call.scope, *runtime_scope_), identity);
    call.reply.settle(command == "watch" ? watch(app, fs_call, call.window)
                                         : unwatch(app, fs_call));
    return;
  }
  const FsCommand run = find_fs_command(command);
  if (!run) {
    call.reply.reject(command_not_found(name(), command));
    return;
  }
  app.executor().run([&app, &identity, run, command, body = std::move(call.body),
                      scope = scope_of(call.scope, *runtime_scope_), reply = call.reply] {
    reply.settle(run(FsCall(body, command, scope, identity), app.resources()));
  });
}

std::unique_ptr<Service> file_system_service() { return std::make_unique<FileSystemService>(); }

}  // namespace shell
