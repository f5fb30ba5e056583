/*
 * Collects the program's services, hooks and command handler; each setter returns the builder so
 * calls can chain.
 */
#include "shell/core/app/builder.hpp"

#include <algorithm>

namespace shell {

Builder& Builder::add_service(std::unique_ptr<Service> service) {
  // service->name() is read inside the erase, before the push moves service away. Program and
  // built-in services sit in separate lists, so one name may appear in both.
  std::erase_if(services_, [&](const auto& s) { return s->name() == service->name(); });
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::add_builtin_service(std::unique_ptr<Service> service) {
  std::erase_if(builtin_services_, [&](const auto& s) { return s->name() == service->name(); });
  builtin_services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::set_setup_hook(SetupHook hook) {
  setup_hook_ = std::move(hook);
  return *this;
}

Builder& Builder::add_window_event_hook(WindowEventHook hook) {
  window_event_hooks_.push_back(std::move(hook));
  return *this;
}

Builder& Builder::set_command_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

}  // namespace shell
