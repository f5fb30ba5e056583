// Restart and exit over the fake port.
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "shell/services/process/process_service.hpp"

namespace {

using shell::Json;
using testing_support::call;

// Records the orderly exit that the service asks for.
struct ExitingApp : testing_support::FakeApp {
  // The exit codes asked for, in order.
  std::vector<int> exits;
  // Records the code instead of ending the test process.
  void exit(int code) override { exits.push_back(code); }
};

struct ProcessService : ::testing::Test {
  ExitingApp app;
  void SetUp() override {
    app.add(shell::process_service());
    // The spawned command line is the executable followed by the arguments after the first, so the
    // program name is not passed twice.
    app.executable_ = "/opt/connector/brevindel-connector";
    app.arguments_ = {"brevindel-connector", "--flag", "two words"};
  }
};

TEST_F(ProcessService, RestartStartsTheSameProgramWithItsArgumentsThenExitsInOrder) {
  const auto answer = call(app, "process", "restart");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(app.port_.spawned, (std::vector<std::vector<std::string>>{
                                   {"/opt/connector/brevindel-connector", "--flag", "two words"}}));
  EXPECT_EQ(app.exits, std::vector<int>{0});
  // No immediate exit was asked of the port.
  EXPECT_FALSE(app.port_.exited_now_with) << "the orderly exit, not the immediate one";
}

TEST_F(ProcessService, ARestartThatCannotStartKeepsThisProgramRunning) {
  // The spawn error is handed back word for word, and the program does not exit.
  app.port_.spawn_result = shell::fail("Permission denied (os error 13)");
  const auto answer = call(app, "process", "restart");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "Permission denied (os error 13)");
  EXPECT_TRUE(app.exits.empty());
}

TEST_F(ProcessService, ExitEndsWithTheGivenCode) {
  // Includes both i32 extremes used here, -1 and 2147483647.
  for (int code : {0, 3, -1, 2147483647}) {
    EXPECT_TRUE(call(app, "process", "exit", {{"code", code}}).ok);
  }
  EXPECT_EQ(app.exits, (std::vector<int>{0, 3, -1, 2147483647}));
}

TEST_F(ProcessService, ExitRefusesACodeThatIsNoI32) {
  // The cases: the key missing, a string, one past the i32 maximum, and a fraction.
  const std::pair<Json, const char*> cases[] = {
      {Json::object(),
       "invalid args `code` for command `exit`: command exit missing required key code"},
      {{{"code", "1"}},
       "invalid args `code` for command `exit`: invalid type: string \"1\", expected i32"},
      {{{"code", 2147483648LL}},
       "invalid args `code` for command `exit`: invalid value: integer `2147483648`, expected "
       "i32"},
      {{{"code", 1.5}},
       "invalid args `code` for command `exit`: invalid type: floating point `1.5`, expected "
       "i32"},
  };
  for (const auto& [args, error] : cases) {
    const auto answer = call(app, "process", "exit", args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, error);
  }
  EXPECT_TRUE(app.exits.empty());
  // "kill" is no command of this service.
  EXPECT_EQ(call(app, "process", "kill").value, "Command plugin:process|kill not found");
}

}  // namespace
