#pragma once

#include <string>
#include <string_view>

#include "shell/core/ipc/command_key.hpp"
#include "shell/core/ipc/json.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/result.hpp"

namespace shell {

class App;

// One named service of the shell. The page reaches it as
// "plugin:" + name + "|" + command.
class Service {
 public:
  explicit Service(std::string name) : name_(std::move(name)) {}
  // A service whose page side is a script, placed in the page before the
  // page's own script by the default setup.
  Service(std::string name, std::string_view page_script)
      : name_(std::move(name)), page_script_(page_script) {}
  virtual ~Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& name() const { return name_; }

  // Called once, in registration order, before the event loop runs; settings
  // is the service's entry of the configuration, or nullptr when it has none.
  virtual Result<void> setup(App& app, const Json* settings);
  virtual void on_ready(App& app) { (void)app; }
  // The orderly exit, before the process ends.
  virtual void on_exit(App& app) { (void)app; }

  // command is the part of the key after "|". Every call must be answered
  // through call.reply, from any thread.
  virtual void handle(App& app, const std::string& command, PageCall& call) = 0;

 private:
  std::string name_;
  std::string page_script_;
};

// A registered service whose commands are not built yet: every call is
// answered, with a plain refusal.
class UnimplementedService : public Service {
 public:
  using Service::Service;
  void handle(App&, const std::string& command, PageCall& call) override {
    call.reply.reject(service_command_key(name(), command) + " is not implemented");
  }
};

}  // namespace shell
