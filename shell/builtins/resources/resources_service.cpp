/*
 * Serves the "resources" service, whose one command, "close", drops a page handle to a native
 * object, looked up by its u32 rid in the app's resource table.
 */
#include "shell/builtins/resources/resources_service.hpp"

#include "shell/core/app/app.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/command_key.hpp"

namespace shell {
namespace {

class ResourcesService final : public Service {
 public:
  ResourcesService() : Service("resources") {}
  void handle(App& app, const std::string& command, PageCall& call) override {
    if (command != "close") {
      call.reply.reject(command_not_found(name(), command));
      return;
    }
    // A missing or malformed rid, a rid the table does not close, and any other command are
    // rejected with error text. A close resolves with null.
    auto rid = CallArgs(call.body, command).u32("rid");
    if (!rid) {
      call.reply.reject(rid.error().message);
    } else if (!app.resources().close(rid.value())) {
      call.reply.reject(invalid_resource(rid.value()).message);
    } else {
      call.reply.resolve(nullptr);
    }
  }
};

}  // namespace

std::unique_ptr<Service> resources_service() { return std::make_unique<ResourcesService>(); }

}  // namespace shell
