/*
 * Drives the program's life. run() starts the platform, registers and sets up the services, and
 * runs the event loop; afterwards it stops the executor, lets each service finish, clears the tray
 * icons and returns the exit code. On the loop it creates the start-up windows, runs the setup
 * hook and tells each service it is ready. Page calls are admitted against the permissions and
 * then routed to the command handler, a service, or the channel fetch.
 */
#include "shell/core/app/runtime.hpp"

#include <algorithm>
#include <cstdlib>

#include "shell/core/app/startup.hpp"
#include "shell/core/ipc/channel.hpp"
#include "shell/core/ipc/command_key.hpp"
#include "shell/core/ipc/protocol.hpp"

namespace shell {
namespace {

constexpr const char* kBuiltinServices[] = {"path",      "event", "window", "webview", "app",
                                            "resources", "image", "menu",   "tray"};

}  // namespace

Runtime::Runtime(Builder builder, AppContext context, PlatformPort& platform, ProcessStart process)
    : builder_(std::move(builder)),
      context_(std::move(context)),
      platform_(platform),
      process_(std::move(process)),
      executor_([&platform](std::function<void()> task) { platform.post(std::move(task)); }) {}

Runtime::~Runtime() = default;

void Runtime::register_builtin_services() {
  auto given = builder_.take_builtin_services();
  for (const std::string_view name : kBuiltinServices) {
    // Built-in services are kept in the order of kBuiltinServices. A name with no given service
    // gets an UnimplementedService, and given services under any other name are not registered.
    auto built = std::ranges::find_if(given, [name](const auto& s) { return s->name() == name; });
    if (built != given.end()) {
      services_.push_back(std::move(*built));
      given.erase(built);
    } else {
      services_.push_back(std::make_unique<UnimplementedService>(std::string(name)));
    }
  }
}

int Runtime::run() {
  if (auto ready = platform_.init(*this); !ready) {
    fail_startup("error while running application: " + ready.error().message);
  }
  register_builtin_services();
  // Other services come after the built-in ones, so service() finds a built-in first when two
  // share a name.
  for (auto& service : builder_.take_services()) services_.push_back(std::move(service));
  for (auto& service : services_) {
    if (auto done = service->setup(*this, context_.config.settings_of(service->name())); !done) {
      fail_startup("error while running application: " + done.error().message);
    }
  }
  platform_.run_loop([this] { on_ready(); });

  // Reached after the loop has ended: queued short work finishes before any service's on_exit
  // runs.
  executor_.stop();
  for (auto& service : services_) service->on_exit(*this);
  platform_.clear_tray_icons();
  resources_.clear();
  // The result is 0 when the loop ended without exit(code).
  return exit_code_.value_or(0);
}

void Runtime::on_ready() {
  for (const auto& config : context_.config.windows) {
    if (!config.created_at_start) continue;
    auto window = platform_.create_window(config, page_scripts_);
    if (!window) fail_startup("Failed to setup app: " + window.error().message);
    windows_.emplace(config.label, std::move(window.value()));
  }
  if (const auto& hook = builder_.setup_hook()) {
    if (auto done = hook(*this); !done) {
      fail_startup("Failed to setup app: error encountered during setup hook: " +
                   done.error().message);
    }
  }
  for (auto& service : services_) service->on_ready(*this);
}

Window* Runtime::window_get(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void Runtime::exit(int code) {
  // Only the first code is kept; a later exit while quitting changes nothing.
  if (exit_code_) return;
  exit_code_ = code;
  platform_.quit();
}

Service* Runtime::service(std::string_view name) {
  for (auto& service : services_) {
    if (service->name() == name) return service.get();
  }
  return nullptr;
}

Result<void> Runtime::tray_build(TrayIconDescription tray) {
  if (trays_.contains(tray.id)) return fail("tray icon " + tray.id + " is already built");
  if (auto shown = platform_.build_tray(tray); !shown) return shown;
  auto icon = std::make_unique<TrayIcon>(*this, tray.id);
  trays_.emplace(tray.id, BuiltTray{std::move(icon), std::move(tray.menu_handler),
                                    std::move(tray.icon_handler)});
  return {};
}

void Runtime::deliver_tray_pointer(const TrayPointerAction& event) {
  auto it = trays_.find(event.id);
  if (it == trays_.end() || !it->second.icon_handler) return;
  // A copy: the handler may build further tray icons.
  auto handler = it->second.icon_handler;
  handler(*it->second.icon, event);
}

void Runtime::deliver_menu_choice(const MenuChoice& event) {
  // Handlers are copied out first because one may build a tray icon and so change trays_ mid-loop;
  // every tray with a menu handler receives the choice.
  std::vector<MenuChoiceHandler> handlers;
  for (const auto& [id, tray] : trays_) {
    if (tray.menu_handler) handlers.push_back(tray.menu_handler);
  }
  for (const auto& handler : handlers) handler(*this, event);
}

bool Runtime::deliver_window_event(Window& window, WindowEvent& event) {
  for (const auto& hook : builder_.window_event_hooks()) hook(window, event);
  return !event.close_prevented();
}

void Runtime::handle_page_call(PageCall call, const CallSource& source) {
  // Admission supplies the call's scope; a refused call is rejected before any handler sees it.
  auto admitted = admit_call(context_.permissions, source, call.command);
  if (!admitted) {
    call.reply.reject(admitted.error().message);
    return;
  }
  call.scope = std::move(admitted.value());
  call.window = source.window_label;
  if (call.command == protocol::channel_fetch_command) {
    hand_over_channel_message(call);
    return;
  }
  const std::string_view key = call.command;
  if (!key.starts_with(kServiceCommandPrefix)) {
    if (!builder_.command_handler()(*this, call)) {
      call.reply.reject(command_not_found(call.command));
    }
    return;
  }
  // After the prefix, the key names a service and a command split at the first '|', so
  // "window|show" goes to service window with command show. A key with no bar, or an unknown
  // service, is rejected.
  const auto rest = key.substr(kServiceCommandPrefix.size());
  const auto bar = rest.find('|');
  Service* target = bar == std::string_view::npos ? nullptr : service(rest.substr(0, bar));
  if (!target) {
    call.reply.reject(call_not_allowed(call.command).message);
    return;
  }
  const std::string command(rest.substr(bar + 1));
  target->handle(*this, command, call);
}

void Runtime::deliver_channel_message(const std::string& window_label, std::uint32_t channel,
                                      std::uint64_t index, std::optional<ReplyPayload> message,
                                      std::function<void()> taken) {
  // A small or empty message is sent at once as a script. A large one is kept, and the page
  // fetches it with a later call.
  if (!message || !channel_message_is_large(*message)) {
    // Written on the sender's thread: a piece of bytes is encoded into its
    // script there rather than on the loop.
    post([this, window_label, taken = std::move(taken),
          script = channel_message_script(channel, index, message, 0)]() mutable {
      platform_.run_page_script(window_label, script, std::move(taken));
    });
    return;
  }
  post([this, window_label, channel, index, message = std::move(message),
        taken = std::move(taken)]() mutable {
    // Fetch ids come from one counter used only on the loop thread, so each waiting message gets
    // its own id.
    const std::uint64_t fetch_id = next_fetch_id_++;
    platform_.run_page_script(window_label,
                              channel_message_script(channel, index, message, fetch_id));
    channel_payloads_.emplace(fetch_id, WaitingMessage{std::move(*message), std::move(taken)});
  });
}

void Runtime::hand_over_channel_message(PageCall& call) {
  const auto header = call.headers.find(std::string(protocol::channel_id_header));
  const auto it = header == call.headers.end()
                      ? channel_payloads_.end()
                      : channel_payloads_.find(std::strtoull(header->second.c_str(), nullptr, 10));
  if (it == channel_payloads_.end()) {
    call.reply.reject("no channel message is waiting under that id");
    return;
  }
  WaitingMessage message = std::move(it->second);
  // Each message is handed over once: its entry is removed before the reply, and taken runs after
  // the reply is settled.
  channel_payloads_.erase(it);
  if (auto* bytes = std::get_if<Bytes>(&message.payload)) {
    call.reply.resolve_bytes(std::move(*bytes));
  } else {
    call.reply.resolve(std::move(std::get<Json>(message.payload)));
  }
  if (message.taken) message.taken();
}

}  // namespace shell
