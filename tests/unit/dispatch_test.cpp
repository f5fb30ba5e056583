// The command handler: which keys it takes, and how it decodes their arguments.
#include "program/dispatch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_app.hpp"
#include "shell/core/app/executor.hpp"

namespace {

using shell::Json;
using testing_support::FakeApp;

testing_support::Answer dispatch(std::string key, shell::CallPayload body) {
  FakeApp app;
  return testing_support::call_with(
      [&](shell::PageCall& call) { EXPECT_TRUE(connector::dispatch_command(app, call)); },
      std::move(key), std::move(body));
}

std::string reason(const char* key, const char* command, const std::string& why) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + why;
}

// read_file's refusal of a `path` that is not a text.
std::string path_is(const std::string& found) {
  return reason("path", "read_file", "invalid type: " + found + ", expected a string");
}

TEST(DispatchCommand, ArgumentDecodingReasons) {
  const auto untouched = std::filesystem::temp_directory_path() / "dispatch-untouched.qorv";
  std::ofstream(untouched) << "before";
  const std::string target = untouched.string();

  struct Case {
    std::string key;
    shell::CallPayload body;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {"read_file", Json::object(),
       reason("path", "read_file", "command read_file missing required key path")},
      {"read_file", Json::array({"/x"}),
       reason("path", "read_file", "command read_file missing required key path")},
      {"read_file", Json("/x"),
       reason("path", "read_file", "command read_file missing required key path")},
      {"read_file", shell::Bytes{'{', '}'},
       reason("path", "read_file",
              "command read_file expected a value for key path but the IPC call used a bytes "
              "payload")},
      {"read_file", Json{{"path", nullptr}}, path_is("null")},
      {"read_file", Json{{"path", true}}, path_is("boolean `true`")},
      {"read_file", Json{{"path", false}}, path_is("boolean `false`")},
      {"read_file", Json{{"path", 5}}, path_is("integer `5`")},
      {"read_file", Json{{"path", -3}}, path_is("integer `-3`")},
      {"read_file", Json{{"path", Json::array()}}, path_is("sequence")},
      {"read_file", Json{{"path", Json::object()}}, path_is("map")},
      // Numbers as the page's JSON text brings them: JSON.stringify writes 5.0
      // as 5, so only hand-written text holds "5.0" or "-0.0".
      {"read_file", Json::parse(R"({"path": 5})"), path_is("integer `5`")},
      {"read_file", Json::parse(R"({"path": 1.5})"), path_is("floating point `1.5`")},
      {"read_file", Json::parse(R"({"path": 0.1})"), path_is("floating point `0.1`")},
      {"read_file", Json::parse(R"({"path": 1e+300})"),
       path_is("floating point `1" + std::string(300, '0') + ".0`")},
      {"read_file", Json::parse(R"({"path": 1.5e-7})"), path_is("floating point `0.00000015`")},
      {"read_file", Json::parse(R"({"path": -0.0})"), path_is("floating point `-0.0`")},
      {"read_file", Json::parse(R"({"path": 5.0})"), path_is("floating point `5.0`")},
      {"read_file", Json::parse(R"({"path": 18446744073709551616})"),
       path_is("floating point `18446744073709552000.0`")},
      {"read_file", Json{{"Path", "/x"}},
       reason("path", "read_file", "command read_file missing required key path")},
      {"write_file", Json{{"path", target}},
       reason("content", "write_file", "command write_file missing required key content")},
      {"write_file", Json{{"path", target}, {"content", nullptr}},
       reason("content", "write_file", "invalid type: null, expected a string")},
      {"write_file", Json{{"path", 1}, {"content", 2}},
       reason("path", "write_file", "invalid type: integer `1`, expected a string")},
      // The system would read a path only up to a NUL byte: another file.
      {"read_file", Json{{"path", target + std::string("\0/etc/passwd", 12)}},
       reason("path", "read_file", "the path holds a NUL byte")},
      {"write_file", Json{{"path", target + std::string("\0.new", 5)}, {"content", "after"}},
       reason("path", "write_file", "the path holds a NUL byte")},
      {"write_file", shell::Bytes{1, 2, 3},
       reason("path", "write_file",
              "command write_file expected a value for key path but the IPC call used a bytes "
              "payload")},
  };
  for (const auto& c : cases) {
    const auto answer = dispatch(c.key, c.body);
    EXPECT_FALSE(answer.ok) << c.rejection;
    EXPECT_EQ(answer.value, c.rejection);
  }
  std::ifstream in(untouched);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "before");
  std::filesystem::remove(untouched);
}

TEST(DispatchCommand, TakesOnlyItsThreeKeysExactly) {
  for (const char* key :
       {"Read_File", "read_files", "READ_FILE", " read_file", "write_file ", "installPlugin", ""}) {
    FakeApp app;
    shell::PageCall call;
    call.command = key;
    call.body = Json{{"path", "/x"}, {"content", ""}};
    call.reply = shell::Reply([](bool, shell::ReplyPayload) {});
    EXPECT_FALSE(connector::dispatch_command(app, call)) << key;
    EXPECT_FALSE(call.reply.settled()) << key;
  }
  // Whatever the installer answers, the call is taken and settled; members
  // the command does not name are ignored.
  const auto install = dispatch("install_plugin", Json{{"appHandle", 1}, {"extra", true}});
  EXPECT_TRUE(install.settled);
  EXPECT_TRUE(install.ok ? install.value.is_null() : install.value.is_string());
}

// Holds the tasks handed to it until the test runs them.
class HeldExecutor : public shell::Executor {
 public:
  void run(std::function<void()> work) override { held.push_back(std::move(work)); }
  void run_long(std::function<void()> work) override { held.push_back(std::move(work)); }
  void post_to_loop(std::function<void()> task) override { task(); }
  std::vector<std::function<void()>> held;
};

class HeldApp : public FakeApp {
 public:
  shell::Executor& executor() override { return held_; }
  HeldExecutor held_;
};

// The commands wait on files and servers: the loop only hands them over.
TEST(DispatchCommand, CommandsRunOnTheExecutorNotTheCallingThread) {
  const auto file = std::filesystem::temp_directory_path() / "dispatch-executor.qorv";
  std::filesystem::remove(file);
  for (const char* key : {"install_plugin", "read_file", "write_file"}) {
    HeldApp app;
    bool settled = false;
    shell::PageCall call;
    call.command = key;
    call.body = Json{{"path", file.string()}, {"content", "x"}};
    call.reply = shell::Reply([&](bool, shell::ReplyPayload) { settled = true; });
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(connector::dispatch_command(app, call)) << key;
    EXPECT_FALSE(settled) << key;
    EXPECT_FALSE(std::filesystem::exists(file)) << key;
    ASSERT_EQ(app.held_.held.size(), 1u) << key;
    app.held_.held.front()();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(settled) << key;
  }
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
}

}  // namespace
