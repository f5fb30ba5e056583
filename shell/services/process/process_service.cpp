/*
 * Handles the page's "process" commands. exit ends the app with a code from the call, and restart
 * first starts the same executable again, detached, and then ends this run with code 0. Each
 * command resolves the page's call before it calls app.exit. Any other command is rejected.
 */
#include "shell/services/process/process_service.hpp"

#include <limits>

#include "shell/core/app/app.hpp"
#include "shell/core/app/platform_port.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/command_key.hpp"

namespace shell {
namespace {

Result<int> exit_code_of(const CallArgs& args) {
  auto found = args.member("code");
  if (!found) return found.error();
  const Json& code = *found.value();
  // Only integers in the int32 range pass: 2147483648 is refused as out of range, while 1.5 or "1"
  // is refused as the wrong type.
  if (code.is_number_integer()) {
    const auto value = code.get<std::int64_t>();
    if (value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<int>(value);
    }
    return args.invalid("code", "invalid value: integer `" + code.dump() + "`, expected i32");
  }
  return args.invalid("code", invalid_type(code, "i32"));
}

class ProcessService final : public Service {
 public:
  ProcessService() : Service("process") {}

  void handle(App& app, const std::string& command, PageCall& call) override {
    if (command == "restart") {
      // The same program with the same arguments; argv[0] may name it in a
      // way that only the shell that started it could find again.
      std::vector<std::string> argv = app.arguments();
      // An empty argument list still gets a first slot, so that argv[0] can hold the executable
      // path.
      if (argv.empty()) argv.emplace_back();
      argv[0] = app.executable_path();
      // When the spawn fails, the page gets the error and this run keeps going.
      if (auto started = app.platform().spawn_detached(argv); !started) {
        return call.reply.reject(started.error().message);
      }
      call.reply.resolve(nullptr);
      app.exit(0);
      return;
    }
    if (command == "exit") {
      auto code = exit_code_of(CallArgs(call.body, command));
      if (!code) return call.reply.reject(code.error().message);
      call.reply.resolve(nullptr);
      app.exit(code.value());
      return;
    }
    call.reply.reject(command_not_found(name(), command));
  }
};

}  // namespace

std::unique_ptr<Service> process_service() { return std::make_unique<ProcessService>(); }

}  // namespace shell
