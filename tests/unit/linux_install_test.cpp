// The new executable takes the old one's place: same folder, same mode, and
// nothing changed at all when the install fails.
#include "shell/services/updater/linux_install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>

#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_all;
using testing_support::TempFolder;

// Views the string's bytes without copying, so the string must outlive the span; the temporaries
// passed in below live until the end of the install call's full expression.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The result of stat is not checked, so a missing path gives the zeroed struct rather than a
// failure.
struct stat stat_of(const fs::path& path) {
  struct stat s {};
  ::stat(path.c_str(), &s);
  return s;
}

// Directory order is unspecified, so the name list is only compared where a single entry is
// expected.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Refuses every change to the folder's entries, even to root, while it lives.
class ImmutableFolder {
 public:
  // set_ is true only when the folder opened and both ioctls succeeded; the comma expression adds
  // the immutable flag to the flags just read, so the folder's other flags are kept.
  explicit ImmutableFolder(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY)) {
    int flags = 0;
    set_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags |= FS_IMMUTABLE_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
  }
  // The flag is cleared only if this object set it, and the flags are read again so only that bit
  // is dropped; a folder left immutable could not be emptied or removed afterwards.
  ~ImmutableFolder() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool set() const { return set_; }

 private:
  int fd_;
  bool set_ = false;
};

class LinuxInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unusual mode 0751 lets the tests tell a kept mode from a default one.
    testing_support::write_all(executable, old_program);
    ::chmod(executable.c_str(), 0751);
  }
  // The old executable, untouched: same file, same bytes, nothing beside it.
  void expect_unchanged(const struct stat& before) {
    const auto after = stat_of(executable);
    // An unchanged inode shows the file was not replaced, and the name list shows that no
    // temporary file was left beside it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(read_all(executable), old_program);
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"brevindel-connector"});
  }

  TempFolder temp;
  fs::path executable = temp / "brevindel-connector";
  // The literal is split because in a single literal the hex escape would swallow the letters
  // after it as further hex digits.
  std::string old_program =
      "\x7F"
      "ELF old program";
  // The new program is large, so a write cut off half-way leaves a clearly partial file.
  std::string new_program =
      "\x7F"
      "ELF new program" +
      std::string(100'000, 'n');
};

TEST_F(LinuxInstallTest, ReplacesTheExecutableKeepingItsMode) {
  const auto before = stat_of(executable);
  // A running executable cannot be opened for writing; the replacement must
  // not need to.
  const int running = ::open(executable.c_str(), O_RDONLY);
  auto installed = shell::install_linux_executable(bytes(new_program), executable.string());
  ::close(running);
  ASSERT_TRUE(installed) << installed.error().message;
  const auto after = stat_of(executable);
  // A new inode with the same mode shows the new file was put in place under the name, not written
  // into the old one.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(read_all(executable), new_program);
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"brevindel-connector"});
}

TEST_F(LinuxInstallTest, AFailedInstallChangesNothing) {
  const auto before = stat_of(executable);
  // Neither a file without the ELF magic nor one cut off inside the magic is accepted, and both
  // fail with the same message.
  EXPECT_EQ(shell::install_linux_executable(bytes("MZ a Windows program"), executable.string())
                .error()
                .message,
            "invalid updater binary format");
  EXPECT_EQ(shell::install_linux_executable(bytes("\x7F"
                                                  "EL"),
                                            executable.string())
                .error()
                .message,
            "invalid updater binary format");
  expect_unchanged(before);

  // The disk fills up half-way through the new file.
  auto half_then_full = [](int fd, std::span<const std::uint8_t> data) -> shell::Result<void> {
    if (auto written = shell::write_all_to_fd(fd, data.first(data.size() / 2)); !written) {
      return written;
    }
    return shell::fail("No space left on device (os error 28)");
  };
  EXPECT_EQ(shell::install_linux_executable(bytes(new_program), executable.string(), half_then_full)
                .error()
                .message,
            "No space left on device (os error 28)");
  expect_unchanged(before);
}

TEST_F(LinuxInstallTest, AFolderThatCannotBeWrittenFailsWithTheSystemsText) {
  const auto before = stat_of(executable);
  ImmutableFolder locked(temp.path());
  // Setting the flag needs privilege and file system support, so the test is skipped where it
  // could not be set.
  if (!locked.set()) GTEST_SKIP() << "the file system cannot make a folder immutable here";
  // The system's own error text is expected as is.
  EXPECT_EQ(
      shell::install_linux_executable(bytes(new_program), executable.string()).error().message,
      "Operation not permitted (os error 1)");
  expect_unchanged(before);
}

TEST_F(LinuxInstallTest, AnInstallKilledHalfWayLeavesNothingBesideTheExecutable) {
  const auto before = stat_of(executable);
  const pid_t child = ::fork();
  if (child == 0) {
    // The child kills itself half-way through writing, so no cleanup code of the install runs.
    auto killed_half_way = [](int fd, std::span<const std::uint8_t> data) -> shell::Result<void> {
      (void)shell::write_all_to_fd(fd, data.first(data.size() / 2));
      ::raise(SIGKILL);
      return {};
    };
    (void)shell::install_linux_executable(bytes(new_program), executable.string(), killed_half_way);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The check that the child died by a signal rules out the _exit(0) path; only then does the
  // unchanged folder show that the cut-off install left nothing behind.
  ASSERT_TRUE(WIFSIGNALED(status));
  expect_unchanged(before);
}

}  // namespace
