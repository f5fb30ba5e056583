// read_file, write_file and the careful file replacement beneath write_file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/read_file.hpp"
#include "commands/write_file.hpp"
#include "fake_app.hpp"
#include "program/dispatch.hpp"
#include "shell/core/os/os_error.hpp"
#include "shell/core/os/print_line.hpp"
#include "shell/core/os/replace_file.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

// Reads the file in binary mode, so bytes such as CR, NUL or a leading BOM come back exactly as
// stored.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes the bytes verbatim in binary mode, creating or truncating the file. The temporary stream
// closes at the end of the statement, so the bytes are on disk before the next line runs.
void put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Used as both the group and the user id the child switches to in as_nobody, and as the owner of
// files that the ordinary-user tests must not be able to get around.
constexpr uid_t kNobody = 65534;

// Runs work in a child process as the user nobody and answers what it
// answered there.
std::string as_nobody(const std::function<std::string()>& work) {
  // The pipe carries the child's answer back, because the work runs in a separate process and
  // cannot return a value to the parent directly.
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  // In the child the read end is closed so only the parent reads. The group is dropped before the
  // user because once setuid leaves root, setgid would no longer be permitted. If either call
  // fails, the fixed refusal text is sent instead of running work.
  if (child == 0) {
    close(channel[0]);
    std::string outcome = "could not become another user";
    if (setgid(kNobody) == 0 && setuid(kNobody) == 0) outcome = work();
    (void)!::write(channel[1], outcome.data(), outcome.size());
    // _exit skips atexit handlers and stdio flushing inherited from the parent, so this forked
    // copy of the test runner does not run gtest teardown or flush duplicated output.
    _exit(0);
  }
  // The parent closes its write end so the read loop sees end of file once the child exits;
  // otherwise read would wait forever.
  close(channel[1]);
  std::string outcome;
  char buffer[256];
  // Appends 256-byte chunks until read returns 0 (the child closed its end) or an error, so an
  // answer of any length arrives whole.
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, n);
  close(channel[0]);
  // Reaps the child so no zombie is left. Its exit status is ignored because the answer text
  // carries the outcome.
  waitpid(child, nullptr, 0);
  return outcome;
}

class FileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX suffix in place, which is why the template is kept in a mutable
    // string. Each test gets a fresh folder, created with mode 0700.
    std::string name = (fs::temp_directory_path() / "file-commands-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder = name;
  }
  // Removes the folder and everything a test left in it, including the fifo and the sparse file.
  void TearDown() override { fs::remove_all(folder); }

  // Each call builds a new FakeApp with an identity, so no state carries over between calls. The
  // command goes through the real dispatcher under its key.
  testing_support::Answer dispatch(const std::string& key, Json args) {
    testing_support::FakeApp app;
    app.with_identity();
    return testing_support::call_with(
        [&](shell::PageCall& call) { connector::dispatch_command(app, call); }, key,
        std::move(args));
  }

  // Runs a write_file call and returns its answer with what it printed.
  std::pair<testing_support::Answer, std::string> write(const std::string& path,
                                                        const std::string& content) {
    ::testing::internal::CaptureStdout();
    // stdout is captured around the dispatch so tests can check the single line write_file prints,
    // or that it prints nothing on failure.
    auto answer = dispatch("write_file", {{"path", path}, {"content", content}});
    return {answer, ::testing::internal::GetCapturedStdout()};
  }

  // Sorted so comparisons with an expected list do not depend on directory order. The tests use it
  // to show no temporary or backup file was left beside the target.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder;
};

TEST_F(FileCommandsTest, ReadGivesTheBytesUnchangedOrTheReason) {
  // The BOM and CRLF must survive, so read_file may do no stripping or line-ending conversion.
  const std::string bom_text = "\xEF\xBB\xBF{\"show\": 1}\r\n";
  put(folder / "empty.qorv", "");
  put(folder / "bom.qorv", bom_text);
  // The explicit length is needed: built from a C string, the literal would stop at the NUL and
  // hold only "a".
  const std::string with_nul("a\0b", 3);
  put(folder / "nul.qorv", with_nul);

  struct Case {
    std::string path;
    bool ok;
    std::string answer;
  };
  // Every invalid byte sequence below gets this one message rather than a reason specific to the
  // sequence.
  const std::string not_utf8 = "Failed to read file: stream did not contain valid UTF-8";
  std::vector<Case> cases = {
      {(folder / "empty.qorv").string(), true, ""},
      {(folder / "bom.qorv").string(), true, bom_text},
      {(folder / "nul.qorv").string(), true, with_nul},
      {(folder / "missing.qorv").string(), false,
       "Failed to read file: No such file or directory (os error 2)"},
      {(folder / "no-folder" / "show.qorv").string(), false,
       "Failed to read file: No such file or directory (os error 2)"},
      {folder.string(), false, "Failed to read file: Is a directory (os error 21)"},
      // Neither may hold the caller: a pipe with no writer, a device without end.
      {(folder / "pipe.qorv").string(), false, "Failed to read file: not a regular file"},
      {"/dev/zero", false, "Failed to read file: not a regular file"},
  };
  // A tebibyte that takes no room on disk: refused before anything is held.
  cases.push_back({(folder / "huge.qorv").string(), false,
                   "Failed to read file: the file is larger than 512 MiB, the most that one read "
                   "may hold"});
  // truncate grows the empty file to 1 << 40 bytes as a sparse file. It costs no disk space, yet
  // its reported size is far above the 512 MiB limit.
  put(folder / "huge.qorv", "");
  ASSERT_EQ(truncate((folder / "huge.qorv").c_str(), off_t{1} << 40), 0);
  // The fifo is made after the case list is built but before the loop runs, so the pipe.qorv case
  // finds it. With no writer a read would block, so the refusal has to come from the file type
  // alone.
  ASSERT_EQ(mkfifo((folder / "pipe.qorv").c_str(), 0600), 0);
  int n = 0;
  // Each byte string goes into its own numbered file, bad0.qorv to bad4.qorv, and each must fail
  // the UTF-8 check.
  for (const char* bad : {"\xff", "ab\xc0\xaf", "\xed\xa0\x80", "\xe2\x82", "\xf4\x90\x80\x80"}) {
    const auto path = folder / ("bad" + std::to_string(n++) + ".qorv");
    put(path, bad);
    cases.push_back({path.string(), false, not_utf8});
  }
  // read_file must print nothing for any case. The path is streamed after each expectation so a
  // failure names its case.
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    const auto answer = dispatch("read_file", {{"path", c.path}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.path;
    EXPECT_EQ(answer.ok, c.ok) << c.path;
    EXPECT_EQ(answer.value, c.answer) << c.path;
  }
}

TEST_F(FileCommandsTest, WriteReplacesTheContentAndPrintsOneLine) {
  const auto show = folder / "show.qorv";
  // The first write creates the file: the answer is ok with a null value, and exactly one line
  // naming the path is printed.
  auto [created, created_line] = write(show.string(), "{\n  \"a\": 1\n}");
  EXPECT_TRUE(created.ok);
  EXPECT_TRUE(created.value.is_null());
  EXPECT_EQ(created_line, "Wrote file to " + show.string() + "\n");
  EXPECT_EQ(contents(show), "{\n  \"a\": 1\n}");

  // Mode 0640 is set before the replacement so the test can check that replacing keeps the old
  // file's permissions.
  ASSERT_EQ(chmod(show.c_str(), 0640), 0);
  // The printed line repeats the path exactly as given, with the doubled slash and "." still in
  // it, while the file written is still show.qorv.
  const std::string as_given = folder.string() + "//./show.qorv";
  auto [replaced, replaced_line] = write(as_given, "\xEF\xBB\xBFnew\r\n");
  EXPECT_TRUE(replaced.ok);
  EXPECT_EQ(replaced_line, "Wrote file to " + as_given + "\n");
  EXPECT_EQ(contents(show), "\xEF\xBB\xBFnew\r\n");
  EXPECT_EQ(fs::status(show).permissions(), fs::perms(0640));

  // Empty content is a valid write that leaves a zero-length file. The entries check shows the
  // three writes left no temporary file behind.
  auto [emptied, emptied_line] = write(show.string(), "");
  EXPECT_TRUE(emptied.ok);
  EXPECT_EQ(contents(show), "");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"show.qorv"});
}

TEST_F(FileCommandsTest, WriteFailuresPrintNothingAndCreateNothing) {
  const auto missing = folder / "no-such-folder" / "show.qorv";
  auto [answer, line] = write(missing.string(), "x");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "No such file or directory (os error 2)");
  EXPECT_EQ(line, "");
  // A failed write must not create the missing parent folder as a side effect.
  EXPECT_FALSE(fs::exists(missing.parent_path()));

  // Writing onto a directory fails with the system's EISDIR text and also prints nothing.
  auto [onto_folder, folder_line] = write(folder.string(), "x");
  EXPECT_EQ(onto_folder.value, "Is a directory (os error 21)");
  EXPECT_EQ(folder_line, "");
}

TEST_F(FileCommandsTest, WriteOverAnImmutableFileFailsWithTheSystemsText) {
  const auto show = folder / "show.qorv";
  put(show, "old");
  // chattr needs a file system and privileges that support the immutable flag. Where the command
  // fails, the test is skipped instead of failing, and its stderr is silenced.
  if (std::system(("chattr +i '" + show.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system cannot make a file immutable";
  }
  auto [answer, line] = write(show.string(), "new");
  // The flag is cleared before the expectations run, so TearDown can still delete the file if an
  // expectation fails.
  std::system(("chattr -i '" + show.string() + "'").c_str());
  EXPECT_EQ(answer.value, "Operation not permitted (os error 1)");
  EXPECT_EQ(line, "");
  EXPECT_EQ(contents(show), "old");
}

TEST_F(FileCommandsTest, AReadOnlyFileInAWritableFolderIsNotReplacedBehindTheUsersBack) {
  // Root is needed to chown the file and then drop to another user, since root itself would pass
  // the mode checks.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // As an ordinary user the mode bits count: the folder would let a rename
  // through, the file itself must not be written.
  const auto show = folder / "show.qorv";
  put(show, "old");
  // The folder is writable by everyone, so a rename into it would succeed. Only the file's 0444
  // mode, with nobody as owner, should stop the write.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(chown(show.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(show.c_str(), 0444), 0);

  const std::string outcome = as_nobody([&] {
    // write_file is called directly rather than through dispatch, and its error message comes back
    // through as_nobody's pipe.
    auto written = connector::write_file(show.string(), "new");
    return written ? "written" : written.error().message;
  });
  // EACCES shows the file's own write permission was honoured rather than bypassed by a rename.
  // Its contents and mode stay unchanged.
  EXPECT_EQ(outcome, "Permission denied (os error 13)");
  EXPECT_EQ(contents(show), "old");
  EXPECT_EQ(fs::status(show).permissions(), fs::perms(0444));
}

TEST_F(FileCommandsTest, AWriteThatFailsPartWayKeepsThePreviousContent) {
  const auto show = folder / "show.qorv";
  const std::string previous = "{\"show\": \"the operator's\"}";
  put(show, previous);
  // Builds a writer that really writes only the first limit bytes and then reports ENOSPC, as if
  // the disk filled part-way through.
  auto fails_after = [](std::size_t limit) {
    return [limit](int fd, std::span<const std::uint8_t> bytes) -> shell::Result<void> {
      auto first = bytes.first(std::min(limit, bytes.size()));
      // A real error while writing the first bytes is returned as it is; only a partial write that
      // succeeded goes on to the simulated ENOSPC.
      if (auto w = shell::write_all_to_fd(fd, first); !w) return w;
      return shell::fail(shell::describe_os_error(ENOSPC));
    };
  };
  const std::string text = "a much longer replacement show that does not fit";
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());

  // With limit 7, only "a much " would reach the file. The error must come back while show.qorv
  // keeps its old bytes and no temporary file remains.
  auto written = shell::replace_file_contents(show.string(), bytes, fails_after(7));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "No space left on device (os error 28)");
  EXPECT_EQ(contents(show), previous);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"show.qorv"});

  // A file with a second link is replaced under the name written, so a
  // failure there too leaves the old bytes whole; the other name keeps them.
  const auto link = folder / "link.qorv";
  fs::create_hard_link(show, link);
  EXPECT_FALSE(shell::replace_file_contents(show.string(), bytes, fails_after(7)));
  EXPECT_EQ(contents(show), previous);
  // Without the failing writer the replacement succeeds. show gets the new text while link keeps
  // the previous bytes, so the written name now refers to a new file.
  EXPECT_TRUE(shell::replace_file_contents(show.string(), bytes));
  EXPECT_EQ(contents(show), text);
  EXPECT_EQ(contents(link), previous);
}

// As an ordinary user in a folder that takes no new file, the show is written
// over in place, after a whole copy of it is kept among the backups and the
// output says where.
TEST_F(FileCommandsTest, AShowInAFolderThatTakesNoNewFileIsCopiedAmongTheBackupsFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // shows is made 0555 so nobody cannot create files in it, yet nobody owns Main.Show.qorv and may
  // write it. data belongs to nobody, so backups can be made there.
  const auto shows = folder / "shows";
  const auto data = folder / "data";
  const auto show = shows / "Main.Show.qorv";
  fs::create_directories(shows);
  fs::create_directories(data);
  put(show, "old");
  ASSERT_EQ(chown(show.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(data.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(shows.c_str(), 0555), 0);
  // The test folder is opened to 0755 from mkdtemp's 0700 so nobody can reach shows and data
  // inside it.
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);

  const std::string outcome = as_nobody([&] {
    // XDG_DATA_HOME points the backup location at data. It is set only in the child, so the
    // parent's environment stays as it was.
    if (setenv("XDG_DATA_HOME", data.c_str(), 1) != 0) return std::string("no environment");
    ::testing::internal::CaptureStdout();
    auto answer = dispatch("write_file", {{"path", show.string()}, {"content", "new"}});
    // The answer and the captured output are joined into one text, because the pipe carries a
    // single string back.
    return (answer.ok ? "ok\n" : answer.value.dump() + "\n") +
           ::testing::internal::GetCapturedStdout();
  });

  const auto backups = data / "com.brevindelworks.qorv.installer.app" / "backups";
  std::vector<fs::path> kept;
  if (fs::exists(backups)) {
    for (const auto& entry : fs::directory_iterator(backups)) kept.push_back(entry.path());
  }
  // Exactly one backup must exist. The child's outcome is printed on failure to show what happened
  // there.
  ASSERT_EQ(kept.size(), 1u) << outcome;
  EXPECT_TRUE(kept[0].filename().string().starts_with("Main.Show-")) << kept[0];
  EXPECT_EQ(contents(kept[0]), "old");
  EXPECT_EQ(contents(show), "new");
  // Expects two lines in order: the notice naming the kept copy, then the usual write line.
  EXPECT_EQ(outcome, "ok\nKept a copy of " + show.string() + " at " + kept[0].string() +
                         " before writing over it in place\nWrote file to " + show.string() + "\n");
}

// Writing through a symlink must change the target's content and leave the link a link, not turn
// it into a regular file.
TEST_F(FileCommandsTest, ASymbolicLinkStaysALinkAndItsTargetIsWritten) {
  const auto target = folder / "target.qorv";
  const auto link = folder / "show.qorv";
  put(target, "old");
  fs::create_symlink(target, link);
  auto [answer, line] = write(link.string(), "new");
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(target), "new");
}

TEST(PrintLine, ABrokenPipeNeitherFailsNorEndsTheProcess) {
  // Runs in a child process. The pipe's read end is closed and its write end becomes stdout, so
  // every print goes to a pipe that no one reads.
  EXPECT_EXIT(
      {
        int ends[2];
        if (pipe(ends) != 0) std::_Exit(2);
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        shell::print_line("Wrote file to /nowhere");
        shell::print_line("quit menu item was clicked");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
