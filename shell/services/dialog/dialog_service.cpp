#include "shell/services/dialog/dialog_service.hpp"

#include "shell/core/app/app.hpp"
#include "shell/core/app/platform_port.hpp"
#include "shell/core/ipc/command_key.hpp"
#include "shell/services/dialog/dialog_options.hpp"
#include "shell/services/fs/runtime_scope.hpp"

namespace shell {

std::string_view dialog_page_script();  // generated from dialog_page.js

namespace {

std::optional<AnswerButtons> buttons_of(std::string_view command) {
  if (command == "message") return AnswerButtons::Ok;
  if (command == "ask") return AnswerButtons::YesNo;
  if (command == "confirm") return AnswerButtons::OkCancel;
  return std::nullopt;
}

class DialogService final : public Service {
 public:
  DialogService() : Service("dialog", dialog_page_script()) {}

  // Every dialog answers later, on the loop, so other calls go on meanwhile.
  void handle(App& app, const std::string& command, PageCall& call) override {
    const CallArgs args(call.body, command);
    if (command == "open" || command == "save") {
      auto options = path_pick_request(args, command == "open");
      if (!options) return call.reply.reject(options.error().message);
      // The operator's pick is the page's to read and write from then on,
      // and after a restart too: the run-time scope is persisted.
      auto answer = [scope = fs_runtime_scope(app),
                     reply = call.reply](std::optional<std::string> picked) {
        if (!picked) return reply.resolve(nullptr);
        if (scope) scope->allow_file(*picked);
        reply.resolve(*picked);
      };
      if (command == "open") {
        app.platform().open_file_dialog(options.value(), std::move(answer));
      } else {
        app.platform().save_file_dialog(options.value(), std::move(answer));
      }
      return;
    }
    const auto buttons = buttons_of(command);
    if (!buttons) return call.reply.reject(command_not_found(name(), command));
    auto options = message_prompt(args, *buttons);
    if (!options) return call.reply.reject(options.error().message);
    // A message has one button and nothing to choose.
    const bool asks = *buttons != AnswerButtons::Ok;
    app.platform().message_dialog(options.value(), [reply = call.reply, asks](bool choice) {
      reply.resolve(asks ? Json(choice) : Json());
    });
  }
};

}  // namespace

std::unique_ptr<Service> dialog_service() { return std::make_unique<DialogService>(); }

}  // namespace shell
