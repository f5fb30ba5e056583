#include "shell/services/notification/notification_service.hpp"

#include <set>

#include "shell/core/app/app.hpp"
#include "shell/core/app/platform_port.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/command_key.hpp"

namespace shell {

std::string_view notification_page_script();  // generated from notification_page.js

namespace {

// What a notification shows: the title and the body; everything else the
// page may set (icons, sounds, actions) this desktop leaves out.
struct Note {
  std::string title;
  std::string body;
};

Result<Note> note_of(const CallArgs& args) {
  auto options = args.member("options");
  if (!options) return options.error();
  const Json& given = *options.value();
  if (!given.is_object()) return args.invalid("options", invalid_type(given, "a map"));
  const auto title = given.find("title");
  if (title == given.end()) return args.invalid("options", "missing field `title`");
  if (!title->is_string()) return args.invalid("options", invalid_type(*title, "a string"));
  Note note{title->get<std::string>(), {}};
  if (const auto body = given.find("body"); body != given.end() && !body->is_null()) {
    if (!body->is_string()) return args.invalid("options", invalid_type(*body, "a string"));
    note.body = body->get<std::string>();
  }
  return note;
}

// This desktop shows notifications and nothing more: no schedules, channels,
// actions or list of what is shown. Queries of those find nothing, changes
// to them have nothing to change, and the mobile forms of showing are refused.
bool finds_nothing(std::string_view command) {
  static const std::set<std::string_view> commands = {"get_active", "get_pending", "list_channels"};
  return commands.contains(command);
}
bool changes_nothing(std::string_view command) {
  static const std::set<std::string_view> commands = {
      "cancel",         "remove_active",         "create_channel",
      "delete_channel", "register_action_types", "register_listener"};
  return commands.contains(command);
}

class NotificationService final : public Service {
 public:
  NotificationService() : Service("notification", notification_page_script()) {}

  void handle(App& app, const std::string& command, PageCall& call) override {
    // The operator is never asked: notifications are allowed from the start.
    if (command == "is_permission_granted") return call.reply.resolve(true);
    if (command == "request_permission" || command == "permission_state" ||
        command == "check_permissions") {
      return call.reply.resolve("granted");
    }
    if (command == "notify") {
      auto note = note_of(CallArgs(call.body, command));
      if (!note) return call.reply.reject(note.error().message);
      // Sent in the background; a desktop without a notification server
      // shows nothing, and the page is not told.
      app.platform().notify(note.value().title, note.value().body);
      return call.reply.resolve(nullptr);
    }
    if (finds_nothing(command)) return call.reply.resolve(Json::array());
    if (changes_nothing(command)) return call.reply.resolve(nullptr);
    if (command == "show" || command == "batch") {
      return call.reply.reject("plugin:notification|" + command +
                               " is not supported on this desktop");
    }
    call.reply.reject(command_not_found(name(), command));
  }
};

}  // namespace

std::unique_ptr<Service> notification_service() { return std::make_unique<NotificationService>(); }

}  // namespace shell
