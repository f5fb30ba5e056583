// The careful replacement on a small file system of its own, where the disk
// and the table of files really run out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/os/replace_file.hpp"
#include "small_file_system.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_all;
using testing_support::TempFolder;
using testing_support::write_all;

// A tmpfs of 256 KiB and 64 files, mounted for one test; skipped where this
// process may not mount.
class SmallDiskTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  }

  // Leaves `room` bytes of the disk free.
  void fill_leaving(std::size_t room) {
    const auto filler = disk / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'f');
    off_t size = 0;
    while (::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) {
      size += static_cast<off_t>(chunk.size());
    }
    ASSERT_EQ(::ftruncate(fd, size > static_cast<off_t>(room) ? size - room : 0), 0);
    ::close(fd);
  }

  // Uses up every free file of the disk.
  void use_every_file() {
    for (int i = 0;; ++i) {
      const int fd = ::open((disk / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0600);
      if (fd < 0) break;
      ::close(fd);
    }
  }

  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(disk.path())) {
      const auto name = entry.path().filename().string();
      if (name != "filler" && !(name[0] == 'f' && std::isdigit(name[1]))) all.push_back(name);
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  TempFolder disk;
  testing_support::SmallFileSystem small{disk.path(), "size=256k,nr_inodes=64"};
};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

shell::Result<void> replace(const fs::path& path, const std::string& text,
                            const shell::SpareCopy* spare = nullptr) {
  return shell::replace_file_contents(path.string(), bytes_of(text), shell::write_all_to_fd, spare);
}

// Writes the first half of the bytes, then the process is killed.
shell::Result<void> killed_half_way(int fd, std::span<const std::uint8_t> bytes) {
  (void)shell::write_all_to_fd(fd, bytes.first(bytes.size() / 2));
  ::fsync(fd);
  ::raise(SIGKILL);
  return {};
}

// Runs a replacement in a child process that is killed half-way through it.
void replace_and_get_killed(const fs::path& path, const std::string& text) {
  const pid_t child = ::fork();
  if (child == 0) {
    (void)shell::replace_file_contents(path.string(), bytes_of(text), killed_half_way);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> all;
  for (const auto& entry : fs::directory_iterator(folder)) {
    all.push_back(entry.path().filename().string());
  }
  std::sort(all.begin(), all.end());
  return all;
}

TEST(ReplaceFile, AKillAtAnyMomentLeavesTheOldContentOrNoFileAtAll) {
  struct Layout {
    const char* what;
    std::optional<std::string> old;  // nothing: the file does not exist yet
    bool second_link;
  };
  const Layout layouts[] = {
      {"a new file", std::nullopt, false},
      {"a plain file", std::string("old show, whole"), false},
      {"an empty file", std::string(), false},
      {"a file with a second link", std::string("old show, whole"), true},
  };
  const std::string show(2 * 1024 * 1024, 's');
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    TempFolder folder;
    const auto file = folder / "Main.Show-2026-02-01-09-03-07.qorv";
    if (layout.old) write_all(file, *layout.old);
    if (layout.second_link) fs::create_hard_link(file, folder / "second.qorv");
    const auto before = names_in(folder.path());

    replace_and_get_killed(file, show);
    EXPECT_EQ(fs::exists(file), layout.old.has_value());
    if (layout.old) {
      const std::string after = read_all(file);
      EXPECT_TRUE(after == *layout.old)
          << after.size() << " bytes, starting " << after.substr(0, 20);
    }
    // Nothing half-written is left under any name.
    EXPECT_EQ(names_in(folder.path()), before);
  }
}

TEST(ReplaceFile, AFileWithSeveralLinksIsReplacedWholeUnderTheNameWritten) {
  TempFolder folder;
  const auto file = folder / "show.qorv";
  write_all(file, "old");
  fs::create_hard_link(file, folder / "second.qorv");
  ASSERT_TRUE(replace(file, "new"));
  EXPECT_EQ(read_all(file), "new");
  EXPECT_EQ(read_all(folder / "second.qorv"), "old");
  EXPECT_EQ(fs::hard_link_count(file), 1u);
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"second.qorv", "show.qorv"}));
}

// Only hidden copies that this code names, of this file, owned by this user
// and held by no writer, are a leftover of a killed process.
TEST(RemoveLeftoverCopies, RemovesOnlyUnheldCopiesOfThatFile) {
  TempFolder folder;
  const auto program = folder / "brevindel-connector";
  write_all(program, "the program");
  const std::vector<std::string> leftovers = {".brevindel-connector.writing-Ab3dE9",
                                              ".brevindel-connector.writing-zzzzzz"};
  for (const auto& name : leftovers) write_all(folder / name, std::string(4096, 'x'));
  const std::vector<std::string> others = {
      ".brevindel-connector.Ab3dE9",         // another program's temporary
      ".brevindel-connector.writing-Ab3dE",  // not a name of ours
      ".brevindel-connector.writing-Ab3dE9x", ".brevindel-connector.writing-Ab.dE9",
      ".other-program.writing-Ab3dE9",  // a copy of another file
      "brevindel-connector.writing-Ab3dE9",
  };
  for (const auto& name : others) write_all(folder / name, "not ours");
  const auto held = folder / ".brevindel-connector.writing-Held00";
  write_all(held, "being written");
  const int writer = ::open(held.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  fs::create_directory(folder / ".brevindel-connector.writing-Folder");
  fs::create_symlink(program, folder / ".brevindel-connector.writing-Link00");

  shell::remove_leftover_copies(program.string());
  ::close(writer);

  std::vector<std::string> expected = others;
  expected.insert(expected.end(),
                  {"brevindel-connector", ".brevindel-connector.writing-Held00",
                   ".brevindel-connector.writing-Folder", ".brevindel-connector.writing-Link00"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder.path()), expected);
  EXPECT_EQ(read_all(program), "the program");
}

TEST_F(SmallDiskTest, EveryLayoutGetsTheNewBytesOrKeepsTheOldOnAFullDisk) {
  struct Layout {
    const char* what;
    // Makes the file (holding old) and returns the name written to.
    std::function<fs::path(SmallDiskTest&, const std::string& old)> make;
    std::vector<std::string> names;  // on the disk afterwards
  };
  const Layout layouts[] = {
      {"a plain file",
       [](SmallDiskTest& t, const std::string& old) {
         write_all(t.disk / "settings.json", old);
         return t.disk / "settings.json";
       },
       {"settings.json"}},
      {"a symbolic link to a file",
       [](SmallDiskTest& t, const std::string& old) {
         write_all(t.disk / "real.json", old);
         fs::create_symlink("real.json", t.disk / "settings.json");
         return t.disk / "settings.json";
       },
       {"real.json", "settings.json"}},
  };
  const std::string old = "{\n  \"qorv\": \"the operator's\"\n}";
  const std::string fits = "{\n  \"qorv\": \"new\"\n}";
  const std::string too_big(96 * 1024, 'x');

  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    for (const auto& entry : fs::directory_iterator(disk.path())) fs::remove(entry.path());
    const fs::path name = layout.make(*this, old);
    const fs::path file = fs::canonical(name);

    ASSERT_TRUE(replace(name, fits));
    EXPECT_EQ(read_all(file), fits);
    EXPECT_EQ(fs::is_symlink(name), file != name);
    EXPECT_EQ(names(), layout.names);

    fill_leaving(16 * 1024);
    auto full = replace(name, too_big);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message, "No space left on device (os error 28)");
    const std::string after = read_all(file);
    EXPECT_TRUE(after == fits) << after.size() << " bytes, starting " << after.substr(0, 20);
    EXPECT_EQ(names(), layout.names);
  }
}

// Where the folder takes no new file, the one road left is writing over the
// file in place, and only once a whole copy of it is kept elsewhere.
TEST_F(SmallDiskTest, AFolderWithoutRoomForANewFileIsWrittenInPlaceAfterACopyIsKept) {
  const auto show = disk / "Main.Show.qorv";
  const std::string old = "the operator's show";
  write_all(show, old);
  write_all(disk / "filler", "");  // for the full disk later
  use_every_file();

  auto refused = replace(show, "new show");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "No space left on device (os error 28)");
  EXPECT_EQ(read_all(show), old);

  TempFolder elsewhere;
  const auto spare_folder = elsewhere / "backups";  // made when first needed
  std::vector<std::string> told;
  const shell::SpareCopy spare{spare_folder.string(), [&](const std::string& copy) {
                                 told.push_back(copy);
                                 // Told before the first byte changes.
                                 EXPECT_EQ(read_all(show), read_all(copy));
                               }};
  ASSERT_TRUE(replace(show, "new show", &spare));
  EXPECT_EQ(read_all(show), "new show");
  ASSERT_EQ(told.size(), 1u);
  const fs::path copy = told[0];
  EXPECT_EQ(copy.parent_path(), spare_folder);
  EXPECT_TRUE(copy.filename().string().starts_with("Main.Show-")) << copy;
  EXPECT_EQ(copy.extension(), ".qorv");
  EXPECT_EQ(read_all(copy), old);

  // A second write in the same second keeps a copy of its own.
  ASSERT_TRUE(replace(show, "newer show", &spare));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[1], told[0]);
  EXPECT_EQ(read_all(told[1]), "new show");
  EXPECT_EQ(read_all(told[0]), old);

  // A full disk still fails before the first byte changes.
  fill_leaving(16 * 1024);
  auto full = replace(show, std::string(96 * 1024, 'x'), &spare);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "No space left on device (os error 28)");
  EXPECT_EQ(read_all(show), "newer show");
  EXPECT_EQ(names(), std::vector<std::string>{"Main.Show.qorv"});
}

}  // namespace
