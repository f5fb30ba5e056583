// An App without a platform: a context, a resource table and the services
// a test hands it. Enough for services and commands that run no window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/core/app.hpp"
#include "shell/core/service.hpp"

namespace testing_support {

class FakeApp : public shell::App {
 public:
  FakeApp() {
    context_.config.identity.product_name = "brevindel-connector";
    context_.config.identity.identifier = "com.brevindelworks.qorv.installer.app";
    context_.package.name = "brevindel-connector";
  }
  void add(std::unique_ptr<shell::Service> service) { services_.push_back(std::move(service)); }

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

  std::string executable_ = "/opt/brevindel connector/brevindel-connector";

 private:
  shell::AppContext context_;
  std::vector<std::unique_ptr<shell::Service>> services_;
  shell::ResourceTable resources_;
};

struct Answer {
  bool ok = false;
  shell::Json value;
};

// Calls command of service with args and returns its one answer.
inline Answer call(shell::App& app, const std::string& service, const std::string& command,
                   shell::Json args = shell::Json::object()) {
  Answer answer;
  shell::Invoke invoke;
  invoke.command = "plugin:" + service + "|" + command;
  invoke.body = std::move(args);
  invoke.reply = shell::Reply([&](bool ok, shell::ReplyPayload payload) {
    answer.ok = ok;
    answer.value = std::get<shell::Json>(payload);
  });
  app.service(service)->handle(app, command, invoke);
  return answer;
}

}  // namespace testing_support
