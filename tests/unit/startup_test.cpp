// Start-up failures end the process with code 101 and one line on standard error.
#include <gtest/gtest.h>

#include <stdexcept>

#include "program/run.hpp"
#include "shell/core/app/startup.hpp"

namespace {

using ::testing::ExitedWithCode;

// Start-up steps that all succeed. The shell step exits with 7, so reaching it shows as exit code
// 7 rather than the failure code 101.
connector::StartupSteps steps_that_reach_the_shell() {
  return {[] { return shell::AppContext{}; }, 8 * 1024 * 1024,
          [](shell::Builder, shell::AppContext) { _exit(7); }};
}

TEST(StartupDeathTest, HealthyStartReachesTheShell) {
  EXPECT_EXIT(connector::run_with(steps_that_reach_the_shell()), ExitedWithCode(7), "");
}

TEST(StartupDeathTest, ThreadThatCannotBeCreated) {
  auto steps = steps_that_reach_the_shell();
  steps.stack_size = std::size_t{1} << 62;  // no system grants this
  EXPECT_EXIT(connector::run_with(steps), ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: .* \\(os error [0-9]+\\)\n$");
}

TEST(StartupDeathTest, ContextThatFailsToBuild) {
  auto steps = steps_that_reach_the_shell();
  // An exception thrown while building the context becomes exit code 101 and one line carrying the
  // exception's text.
  steps.build_context = []() -> shell::AppContext { throw std::runtime_error("no memory"); };
  EXPECT_EXIT(connector::run_with(steps), ExitedWithCode(101),
              "^failed to create the generated application context: no memory\n$");
}

TEST(StartupThread, RunsTheBodyWithItsName) {
  // Sixteen bytes, the most a Linux thread name takes including its terminating zero;
  // "build-context" fits.
  char name[16] = {};
  ASSERT_TRUE(shell::run_on_thread("build-context", 8 * 1024 * 1024,
                                   [&] { pthread_getname_np(pthread_self(), name, sizeof name); }));
  EXPECT_STREQ(name, "build-context");
}

}  // namespace
