// One program per data folder: the first start holds the guard, a later one
// brings it forward and ends, and a holder that ended, however it ended,
// leaves nothing that blocks the next start.
#include "shell/core/os/instance_guard.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "program/run.hpp"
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

struct AbstractAddress {
  sockaddr_un address{AF_UNIX, {}};
  socklen_t length;

  explicit AbstractAddress(const std::string& name)
      : length(static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) {
    std::memcpy(address.sun_path, name.data(), name.size());
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

std::string socket_name_of(const std::string& folder) {
  const auto name = shell::instance_socket_name(folder);
  EXPECT_TRUE(name) << name.error().message;
  return name ? name.value() : std::string();
}

// A peer of the holder's socket, as any process of the same user can be.
int connect_to(const std::string& folder) {
  const AbstractAddress address(socket_name_of(folder));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(connect(fd, address.get(), address.length), 0);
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

TEST(InstanceGuard, ACrowdOfSilentPeersDoesNotKeepALaterStartOut) {
  TempFolder temp;
  const std::string folder = temp / "data";
  AnsweringHolder holder(folder);
  // More than the holder hears at once, each holding its connection open.
  std::vector<int> crowd;
  for (int i = 0; i < 100; ++i) crowd.push_back(connect_to(folder));
  auto later = shell::claim_instance(folder);
  for (const int peer : crowd) close(peer);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_FALSE(later.value());
  EXPECT_EQ(holder.shown, 1);
}

// Another process of the same user may do anything to the data folder's
// files; the holder stays within reach as long as its lock file is there.
TEST(InstanceGuard, WhatIsDoneToTheFolderDoesNotCutTheHolderOff) {
  // Each puts something in place of the socket file the holder once had,
  // and answers what to close afterwards (-1: nothing).
  const std::function<int(const std::string&)> meddlers[] = {
      [](const std::string& path) {
        std::ofstream(path) << "not a socket";
        return -1;
      },
      [](const std::string& path) {
        // A listener of its own that never answers.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(fd, 8), 0);
        return fd;
      },
  };
  for (const auto& meddle : meddlers) {
    TempFolder temp;
    const std::string folder = temp / "data";
    AnsweringHolder holder(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename() != "instance.lock") std::filesystem::remove(entry.path());
    }
    const int left_open = meddle(folder + "/instance.sock");
    auto later = shell::claim_instance(folder);
    if (left_open >= 0) close(left_open);
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_FALSE(later.value());
    EXPECT_EQ(holder.shown, 1);
  }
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
  AnsweringHolder next(folder);
  auto later = shell::claim_instance(folder);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_FALSE(later.value());
  EXPECT_EQ(next.shown, 1);
  close(ready[0]);
  close(ready[1]);
}

constexpr uid_t kNobody = 65534;

// A process of another user listening on a name it has learnt (the names
// of all listening sockets are there for anyone to read). It answers every
// peer as a holder would and keeps whatever a peer sends it.
class Squatter {
 public:
  explicit Squatter(const std::string& name) {
    int ready[2];
    int heard[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(heard, O_CLOEXEC) != 0) return;
    child_ = fork();
    if (child_ == 0) serve(AbstractAddress(name), ready[1], heard[1]);
    close(ready[1]);
    close(heard[1]);
    char bound = 0;
    bound_ = read(ready[0], &bound, 1) == 1 && bound == '1';
    close(ready[0]);
    heard_ = heard[0];
  }
  ~Squatter() { (void)heard(); }

  bool bound() const { return bound_; }

  // Ends it and answers all it heard.
  std::string heard() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
      child_ = -1;
    }
    std::string all;
    char chunk[256];
    for (ssize_t n; heard_ >= 0 && (n = read(heard_, chunk, sizeof chunk)) > 0;)
      all.append(chunk, n);
    if (heard_ >= 0) close(heard_);
    heard_ = -1;
    return all;
  }

 private:
  [[noreturn]] static void serve(const AbstractAddress& address, int ready, int heard) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
                       bind(listener, address.get(), address.length) == 0 &&
                       listen(listener, 64) == 0;
    (void)!write(ready, bound ? "1" : "0", 1);
    for (;;) {
      const int peer = accept(listener, nullptr, nullptr);
      if (peer < 0) continue;
      (void)!send(peer, "shown\n", 6, MSG_NOSIGNAL);
      pollfd readable{peer, POLLIN, 0};
      char chunk[64];
      ssize_t n;
      if (poll(&readable, 1, 100) > 0 && (n = recv(peer, chunk, sizeof chunk, 0)) > 0) {
        (void)!write(heard, chunk, static_cast<std::size_t>(n));
      }
      close(peer);
    }
  }

  pid_t child_ = -1;
  int heard_ = -1;
  bool bound_ = false;
};

TEST(InstanceGuard, ANameAnotherUserHoldsNeitherKeepsTheProgramFromStartingNorIsSpokenTo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempFolder temp;
  const std::string folder = temp / "data";
  std::string name;
  {
    AnsweringHolder earlier(folder);
    name = socket_name_of(folder);
  }
  Squatter squatter(name);
  ASSERT_TRUE(squatter.bound());

  // The guard held by a start that has not listened yet: the name a later
  // start finds is the earlier holder's, now the other user's.
  {
    const int lock = open((folder + "/instance.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    auto late = shell::claim_instance(folder, 300ms);
    close(lock);
    ASSERT_FALSE(late) << "a later start trusted another user's answer";
    EXPECT_EQ(late.error().message,
              "the program running in " + folder + " did not answer within 300 ms");
  }

  AnsweringHolder holder(folder);
  ASSERT_TRUE(holder.guard) << "the name another user holds kept the program from starting";
  auto later = shell::claim_instance(folder);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_FALSE(later.value());
  EXPECT_EQ(holder.shown, 1);
  EXPECT_EQ(squatter.heard(), "") << "a start spoke to another user's socket";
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
