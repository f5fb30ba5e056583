#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/app/app.hpp"
#include "shell/core/app/service.hpp"
#include "shell/core/ipc/invoke.hpp"

namespace testing_support {

// The application as a command or a service sees it, without a window or a loop.
class FakeApp : public shell::App {
 public:
  const shell::AppContext& context() const override { return context_; }
  shell::Window* window_get(std::string_view) override { return nullptr; }
  void exit(int) override {}
  shell::Service* service(std::string_view name) override {
    for (auto& s : services_) {
      if (s->name() == name) return s.get();
    }
    return nullptr;
  }
  shell::ResourceTable& resources() override { return resources_; }
  void post(std::function<void()> task) override { task(); }
  const std::string& executable_path() const override { return executable_; }

  shell::AppContext context_;
  shell::ResourceTable resources_;
  std::string executable_ = "/usr/bin/brevindel-connector";
  std::vector<std::unique_ptr<shell::Service>> services_;

  // The program's identity, for services that name folders or entries after it.
  FakeApp& with_identity() {
    context_.config.identity.product_name = "brevindel-connector";
    context_.config.identity.identifier = "com.brevindelworks.qorv.installer.app";
    context_.package.name = "brevindel-connector";
    return *this;
  }
  FakeApp& add(std::unique_ptr<shell::Service> service) {
    services_.push_back(std::move(service));
    return *this;
  }
};

struct Answer {
  bool settled = false;
  bool ok = false;
  shell::Json value;
};

// Makes one call with this key and body, hands it to target and returns what
// the call settled with.
inline Answer call_with(const std::function<void(shell::Invoke&)>& target, std::string key,
                        shell::InvokeBody body) {
  Answer answer;
  shell::Invoke call;
  call.command = std::move(key);
  call.body = std::move(body);
  call.reply = shell::Reply([&](bool ok, shell::ReplyPayload payload) {
    answer.settled = true;
    answer.ok = ok;
    answer.value = std::get<shell::Json>(payload);
  });
  target(call);
  return answer;
}

// Calls command of the registered service with args.
inline Answer call(shell::App& app, const std::string& service, const std::string& command,
                   shell::Json args = shell::Json::object()) {
  return call_with(
      [&](shell::Invoke& invoke) { app.service(service)->handle(app, command, invoke); },
      "plugin:" + service + "|" + command, std::move(args));
}

// The page's settings store "settings.json", loaded and holding members.
inline void page_settings(shell::App& app, const shell::Json& members) {
  const Answer rid = call(app, "store", "load", {{"path", "settings.json"}});
  for (const auto& [key, value] : members.items()) {
    call(app, "store", "set", {{"rid", rid.value}, {"key", key}, {"value", value}});
  }
}

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace testing_support
