#pragma once

#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/app/app.hpp"
#include "shell/core/app/executor.hpp"
#include "shell/core/app/platform_port.hpp"
#include "shell/core/app/service.hpp"
#include "shell/core/ipc/page_call.hpp"

namespace testing_support {

class FakeWindow : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override {}
  void hide() override {}
  void unminimize() override {}
  void set_focus() override {}

 private:
  std::string label_;
};

// The platform without a desktop: it records what was asked, answers dialogs
// from a script, and runs posted tasks at once on the calling thread.
class FakePort : public shell::PlatformPort {
 public:
  // --- the loop and windows
  shell::Result<void> init(shell::Runtime&) override { return {}; }
  shell::Result<std::unique_ptr<shell::Window>> create_window(
      const shell::WindowDescription& config, const std::vector<std::string>& scripts) override {
    page_scripts = scripts;
    return std::unique_ptr<shell::Window>(std::make_unique<FakeWindow>(config.label));
  }
  void run_loop(std::function<void()> on_ready) override { on_ready(); }
  void quit() override {}
  void post(std::function<void()> task) override { task(); }
  void run_page_script(const std::string& window, const std::string& script,
                       std::function<void()> done) override {
    scripts_run.push_back(window + ": " + script);
    if (done) done();
  }
  shell::Result<void> build_tray(const shell::TrayIconDescription&) override { return {}; }
  void clear_tray_icons() override { ++tray_clears; }

  // --- dialogs: the next scripted answer, or kept in waiting_* for the test
  void open_file_dialog(const shell::PathPickRequest& options, shell::PathAnswer answer) override {
    file_dialogs.push_back({"open", options});
    answer_path(std::move(answer));
  }
  void save_file_dialog(const shell::PathPickRequest& options, shell::PathAnswer answer) override {
    file_dialogs.push_back({"save", options});
    answer_path(std::move(answer));
  }
  void message_dialog(const shell::MessagePrompt& options, shell::ChoiceAnswer answer) override {
    message_dialogs.push_back(options);
    if (choice_script.empty()) {
      waiting_choices.push_back(std::move(answer));
      return;
    }
    const bool choice = choice_script.front();
    choice_script.pop_front();
    answer(choice);
  }

  // --- the desktop
  void notify(const std::string& summary, const std::string& body) override {
    notifications.push_back({summary, body});
  }
  void open_with_default(const std::string& url_or_path, shell::DoneAnswer done) override {
    opened.push_back(url_or_path);
    done(open_result);
  }
  void reveal_in_file_manager(const std::string& path, shell::DoneAnswer done) override {
    revealed.push_back(path);
    done(open_result);
  }

  // --- file watches: the test calls fire_readable(fd)
  shell::Result<shell::ReadableWatchId> watch_readable(int fd,
                                                       std::function<void()> on_readable) override {
    const auto id = next_watch_id++;
    watches.emplace(id, std::make_pair(fd, std::move(on_readable)));
    return id;
  }
  void unwatch_readable(shell::ReadableWatchId id) override { watches.erase(id); }
  void fire_readable(int fd) {
    std::vector<std::function<void()>> due;
    for (const auto& [id, watch] : watches) {
      if (watch.first == fd) due.push_back(watch.second);
    }
    for (const auto& callback : due) callback();
  }

  // --- processes
  shell::Result<void> spawn_detached(const std::vector<std::string>& argv) override {
    spawned.push_back(argv);
    return spawn_result;
  }
  void exit_now(int code) override { exited_now_with = code; }

  struct FileDialog {
    std::string kind;  // "open" or "save"
    shell::PathPickRequest options;
  };
  std::vector<FileDialog> file_dialogs;
  std::deque<std::optional<std::string>> path_script;
  std::vector<shell::PathAnswer> waiting_paths;
  std::vector<shell::MessagePrompt> message_dialogs;
  std::deque<bool> choice_script;
  std::vector<shell::ChoiceAnswer> waiting_choices;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::string> opened, revealed;
  shell::Result<void> open_result;
  std::map<shell::ReadableWatchId, std::pair<int, std::function<void()>>> watches;
  shell::ReadableWatchId next_watch_id = 1;
  std::vector<std::vector<std::string>> spawned;
  shell::Result<void> spawn_result;
  std::optional<int> exited_now_with;
  int tray_clears = 0;
  std::vector<std::string> page_scripts;
  std::vector<std::string> scripts_run;

 private:
  void answer_path(shell::PathAnswer answer) {
    if (path_script.empty()) {
      waiting_paths.push_back(std::move(answer));
      return;
    }
    auto path = std::move(path_script.front());
    path_script.pop_front();
    answer(std::move(path));
  }
};

// Runs every task at once on the calling thread, so that a service's test
// sees its answer when the call returns.
class InlineExecutor : public shell::Executor {
 public:
  void run(std::function<void()> work) override { work(); }
  void run_long(std::function<void()> work) override { work(); }
  void post_to_loop(std::function<void()> task) override { task(); }
};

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
  const std::vector<std::string>& arguments() const override { return arguments_; }
  shell::PlatformPort& platform() override { return port_; }
  shell::Executor& executor() override { return executor_; }
  void add_page_script(std::string script) override { page_scripts_.push_back(std::move(script)); }

  shell::AppContext context_;
  shell::ResourceTable resources_;
  std::string executable_ = "/usr/bin/brevindel-connector";
  std::vector<std::string> arguments_ = {"/usr/bin/brevindel-connector"};
  FakePort port_;
  InlineExecutor executor_;
  std::vector<std::string> page_scripts_;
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
inline Answer call_with(const std::function<void(shell::PageCall&)>& target, std::string key,
                        shell::CallPayload body) {
  Answer answer;
  shell::PageCall call;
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
      [&](shell::PageCall& page_call) { app.service(service)->handle(app, command, page_call); },
      "plugin:" + service + "|" + command, std::move(args));
}

// Calls command of the registered service with args and the call's scopes;
// the answer fills in when the call settles, which may be after this returns
// (a dialog the test answers later).
inline std::shared_ptr<Answer> start_call(shell::App& app, const std::string& service,
                                          const std::string& command,
                                          shell::Json args = shell::Json::object(),
                                          shell::CallScope scope = {}) {
  auto answer = std::make_shared<Answer>();
  shell::PageCall page_call;
  page_call.command = "plugin:" + service + "|" + command;
  page_call.body = std::move(args);
  page_call.scope = std::move(scope);
  page_call.reply = shell::Reply([answer](bool ok, shell::ReplyPayload payload) {
    answer->settled = true;
    answer->ok = ok;
    answer->value = std::get<shell::Json>(payload);
  });
  app.service(service)->handle(app, command, page_call);
  return answer;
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
