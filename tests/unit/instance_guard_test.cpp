// One program per data folder: the first start holds the guard, a later one
// brings it forward and ends, and a holder that ended, however it ended,
// leaves nothing that blocks the next start.
#include "shell/core/os/instance_guard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "lib/run.hpp"
#include "temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing_support::TempFolder;

// A holder that shows its window at once and counts how often it did.
struct AnsweringHolder {
  std::unique_ptr<shell::InstanceGuard> guard;
  std::atomic<int> shown{0};

  explicit AnsweringHolder(const std::string& folder) {
    auto taken = shell::InstanceGuard::take(folder);
    EXPECT_TRUE(taken && taken.value()) << (taken ? "held elsewhere" : taken.error().message);
    if (!taken || !taken.value()) return;
    guard = std::move(taken).value();
    guard->answer_show_requests([this](std::function<void()> done) {
      ++shown;
      done();
    });
  }
};

bool taken_here(const std::string& folder) {
  auto taken = shell::InstanceGuard::take(folder);
  return taken && taken.value();
}

TEST(InstanceGuard, OneHolderAtATimeUntilItLetsGo) {
  TempFolder temp;
  const std::string folder = temp / "data";  // made by the first take
  auto first = shell::InstanceGuard::take(folder);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(first.value());
  EXPECT_FALSE(taken_here(folder));
  first.value().reset();
  EXPECT_TRUE(taken_here(folder));
}

TEST(InstanceGuard, ALaterStartBringsTheHolderForwardAndEnds) {
  TempFolder temp;
  // Beyond the length of a socket address as well as within it.
  for (const std::string& folder :
       {(temp / "d").string(), (temp / std::string(120, 'x')).string()}) {
    SCOPED_TRACE(folder.size());
    AnsweringHolder holder(folder);
    for (int start = 1; start <= 2; ++start) {
      auto later = shell::claim_instance(folder);
      ASSERT_TRUE(later) << later.error().message;
      EXPECT_FALSE(later.value()) << "a later start took the guard as well";
      EXPECT_EQ(holder.shown, start);
    }
  }
}

TEST(InstanceGuard, AHolderThatDoesNotAnswerEndsTheLaterStartWithinTheBound) {
  TempFolder temp;
  const std::string folder = temp / "data";
  auto silent = shell::InstanceGuard::take(folder);  // still starting: not answering yet
  ASSERT_TRUE(silent && silent.value());
  auto late = shell::claim_instance(folder, 300ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message,
            "the program running in " + folder + " did not answer within 300 ms");

  // Answering, but its window never says it is shown.
  silent.value()->answer_show_requests([](std::function<void()>) {});
  late = shell::claim_instance(folder, 300ms);
  ASSERT_FALSE(late);
  EXPECT_THAT(late.error().message, HasSubstr("did not answer within 300 ms"));
}

// A restart or an update starts the new copy while the old one is ending.
TEST(InstanceGuard, ALaterStartTakesOverFromAHolderThatEndsWhileItWaits) {
  TempFolder temp;
  const std::string folder = temp / "data";
  auto ending = shell::InstanceGuard::take(folder);
  ASSERT_TRUE(ending && ending.value());
  std::thread end_soon([&] {
    std::this_thread::sleep_for(300ms);
    ending.value().reset();
  });
  auto later = shell::claim_instance(folder);
  end_soon.join();
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_TRUE(later.value()) << "the later start did not take the freed guard";
}

int connect_to(const std::string& folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder + "/instance.sock").c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(InstanceGuard, HearsOnlyItsOneRequest) {
  TempFolder temp;
  const std::string folder = temp / "data";
  AnsweringHolder holder(folder);

  // Anything else is dropped unread past the request's length, unanswered.
  const int stranger = connect_to(folder);
  const std::string flood(1 << 20, 'x');
  (void)send(stranger, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  char answer[8];
  EXPECT_LE(recv(stranger, answer, sizeof answer, 0), 0) << "the stranger got an answer";
  close(stranger);

  // A peer that connects and then says nothing does not hold up a real start.
  const int mute = connect_to(folder);
  auto later = shell::claim_instance(folder);
  close(mute);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_FALSE(later.value());
  EXPECT_EQ(holder.shown, 1);
}

TEST(InstanceGuard, AKilledHolderLeavesNothingThatBlocksTheNextStart) {
  TempFolder temp;
  const std::string folder = temp / "data";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto taken = shell::InstanceGuard::take(folder);
    const char held = taken && taken.value() ? '1' : '0';
    (void)write(ready[1], &held, 1);
    for (;;) pause();
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, '1');
  EXPECT_FALSE(taken_here(folder));

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(std::filesystem::exists(folder + "/instance.sock")) << "no socket left behind";
  AnsweringHolder next(folder);
  auto later = shell::claim_instance(folder);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_FALSE(later.value());
  EXPECT_EQ(next.shown, 1);
  close(ready[0]);
  close(ready[1]);
}

// The program's start: the guard is claimed before the shell runs.
connector::StartupSteps steps_in(const std::string& folder, bool& shell_ran) {
  return {[] { return shell::AppContext{}; }, 8 * 1024 * 1024,
          [&shell_ran](shell::Builder, shell::AppContext) { shell_ran = true; },
          [folder](const shell::AppContext&) { return shell::Result<std::string>(folder); }};
}

TEST(InstanceGuardStart, ASecondStartEndsWithoutRunningTheShell) {
  TempFolder temp;
  const std::string folder = temp / "data";
  bool shell_ran = false;
  {
    AnsweringHolder holder(folder);
    connector::run_with(steps_in(folder, shell_ran));
    EXPECT_FALSE(shell_ran);
    EXPECT_EQ(holder.shown, 1);
  }
  connector::run_with(steps_in(folder, shell_ran));
  EXPECT_TRUE(shell_ran) << "the folder was free, yet the shell did not run";
}

TEST(InstanceGuardStartDeathTest, ASilentHolderEndsTheSecondStartAsAFailedOne) {
  TempFolder temp;
  const std::string folder = temp / "data";
  auto silent = shell::InstanceGuard::take(folder);
  ASSERT_TRUE(silent && silent.value());
  bool shell_ran = false;
  EXPECT_EXIT(connector::run_with(steps_in(folder, shell_ran)), ::testing::ExitedWithCode(101),
              "^the program running in .* did not answer within 5000 ms\n$");
}

}  // namespace
