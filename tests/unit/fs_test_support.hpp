// A page's app-local-data folder under a temporary XDG data home, with the
// "fs" service and the scope the permission set hands it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fake_app.hpp"
#include "shell/services/fs/file_system_service.hpp"
#include "temp_folder.hpp"

namespace testing_support {

// The application, keeping what its page channels were sent.
class ChannelRecordingApp : public FakeApp {
 public:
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
  FsAnswer call(const std::string& command, shell::Json args) {
    FsAnswer answer;
    shell::Invoke invoke;
    invoke.command = "plugin:fs|" + command;
    invoke.body = std::move(args);
    invoke.scope.service = &service_scope_;
    invoke.reply = shell::Reply([&](bool ok, shell::ReplyPayload payload) {
      answer.ok = ok;
      if (auto* bytes = std::get_if<shell::Bytes>(&payload)) {
        answer.bytes = std::move(*bytes);
        answer.is_bytes = true;
      } else {
        answer.value = std::get<shell::Json>(payload);
      }
    });
    app_->service("fs")->handle(*app_, command, invoke);
    return answer;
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
