#include "shell/services/fs/file_system_service.hpp"

#include "shell/core/app/app.hpp"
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

void settle(const Reply& reply, Result<ReplyPayload> outcome) {
  if (!outcome) {
    reply.reject(outcome.error().message);
  } else if (auto* bytes = std::get_if<Bytes>(&outcome.value())) {
    reply.resolve_bytes(std::move(*bytes));
  } else {
    reply.resolve(std::move(std::get<Json>(outcome.value())));
  }
}

}  // namespace

FileSystemService::FileSystemService()
    : Service("fs"), runtime_scope_(std::make_shared<RuntimeScope>()) {}

void FileSystemService::handle(App& app, const std::string& command, Invoke& call) {
  const FsCommand run = find_fs_command(command);
  if (!run) {
    call.reply.reject("Command plugin:fs|" + command + " not found");
    return;
  }
  const FsCall fs_call(call.body, command, scope_of(call.scope, *runtime_scope_),
                       app.context().config.identity);
  settle(call.reply, run(fs_call, app.resources()));
}

std::unique_ptr<Service> file_system_service() { return std::make_unique<FileSystemService>(); }

std::shared_ptr<RuntimeScope> fs_runtime_scope(App& app) {
  auto* fs = dynamic_cast<FileSystemService*>(app.service("fs"));
  return fs ? fs->runtime_scope() : nullptr;
}

}  // namespace shell
