// A page's app-local-data folder under a temporary XDG data home, with the
// "fs" service and the scope the permission set hands it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fake_app.hpp"
#include "shell/services/fs/file_system_service.hpp"
#include "temp_folder.hpp"

namespace testing_support {

// Runs work at once, or holds it until the test lets it run, to show what
// waits for a worker and what does not.
class HoldingExecutor : public shell::Executor {
 public:
  void run(std::function<void()> work) override {
    if (hold) {
      held.push_back(std::move(work));
    } else {
      work();
    }
  }
  void run_long(std::function<void()> work) override { run(std::move(work)); }
  void post_to_loop(std::function<void()> task) override { task(); }
  void run_held() {
    for (auto& work : std::exchange(held, {})) work();
  }
  bool hold = false;
  std::vector<std::function<void()>> held;
};

// The application, keeping what its page channels were sent.
class ChannelRecordingApp : public FakeApp {
 public:
  // As the program does at its end: the page's handles go while the loop and
  // the workers they reach are still there.
  ~ChannelRecordingApp() override { resources_.clear(); }
  shell::Executor& executor() override { return workers; }
  HoldingExecutor workers;

  struct Message {
    std::uint32_t channel;
    std::uint64_t index;
    std::optional<shell::Json> message;  // nothing: the end marker
  };
  void deliver_channel_message(const std::string&, std::uint32_t channel, std::uint64_t index,
                               std::optional<shell::ReplyPayload> message,
                               std::function<void()> taken) override {
    std::optional<shell::Json> json;
    if (message) json = std::get<shell::Json>(*message);
    sent.push_back({channel, index, std::move(json)});
    if (taken) taken();
  }
  std::vector<Message> sent;
};

struct FsAnswer {
  bool settled = false;
  bool ok = false;
  shell::Json value;   // the answer or the error text, for JSON answers
  shell::Bytes bytes;  // the answer, for byte answers
  bool is_bytes = false;
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

class FsFixture {
 public:
  // data_home: the XDG data home, under the temporary folder.
  explicit FsFixture(const std::string& data_home = "data")
      : data_home_(data_home), data_env_("XDG_DATA_HOME", (temp_ / data_home).string()) {
    restart();
    service_scope_.allow = {{{"path", "$APPLOCALDATA"}}, {{"path", "$APPLOCALDATA/**"}}};
  }

  // A fresh application with a fresh "fs" service, as after a restart.
  void restart() {
    app_ = std::make_unique<ChannelRecordingApp>();
    app_->with_identity().add(shell::file_system_service());
  }

  // The app-local-data folder as the system names it (made on first use).
  std::filesystem::path local_data() const {
    return temp_ / data_home_ / "com.brevindelworks.qorv.installer.app";
  }
  std::filesystem::path make_local_data() const {
    std::filesystem::create_directories(local_data());
    return local_data();
  }

  // One call of the "fs" service as the shell hands it over, with its scope.
  // The answer as it stands when the service returns; one that comes later
  // is dropped.
  FsAnswer call(const std::string& command, shell::Json args) {
    auto answer = std::make_shared<FsAnswer>();
    shell::PageCall page_call;
    page_call.command = "plugin:fs|" + command;
    page_call.body = std::move(args);
    page_call.scope.service = &service_scope_;
    page_call.reply = shell::Reply([answer](bool ok, shell::ReplyPayload payload) {
      answer->settled = true;
      answer->ok = ok;
      if (auto* bytes = std::get_if<shell::Bytes>(&payload)) {
        answer->bytes = std::move(*bytes);
        answer->is_bytes = true;
      } else {
        answer->value = std::get<shell::Json>(payload);
      }
    });
    app_->service("fs")->handle(*app_, command, page_call);
    return *answer;
  }

  shell::RuntimeScope& runtime_scope() { return *shell::fs_runtime_scope(*app_); }
  ChannelRecordingApp& app() { return *app_; }
  const TempFolder& temp() const { return temp_; }

 private:
  TempFolder temp_;
  std::string data_home_;
  ScopedEnv data_env_;
  std::unique_ptr<ChannelRecordingApp> app_;
  shell::PermissionScope service_scope_;
};

}  // namespace testing_support
