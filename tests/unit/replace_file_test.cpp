// The careful replacement: a kill at any moment, what a killed one leaves
// beside the file, what the new file takes over from the old, and a small
// file system of its own where the disk and the table of files run out.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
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
// and held by no writer, are a leftover of a killed process: the program's
// start clears them beside the program, and each replacement beside the file
// it replaces.
TEST(RemoveLeftoverCopies, RemovesOnlyUnheldCopiesOfThatFile) {
  struct Clearing {
    const char* what;
    std::string file;
    std::function<void(const fs::path&)> clear;
    std::string content_after;
  };
  const Clearing clearings[] = {
      {"the program's start", "brevindel-connector",
       [](const fs::path& file) { shell::remove_leftover_copies(file.string()); }, "the old"},
      {"the next write of the show", "Main.qorv",
       [](const fs::path& file) { ASSERT_TRUE(replace(file, "the new")); }, "the new"},
      {"the next replacement by rename", "Main.qorv",
       [](const fs::path& file) {
         ASSERT_TRUE(shell::replace_file_by_rename(file.string(), bytes_of("the new")));
       },
       "the new"},
  };
  for (const auto& clearing : clearings) {
    SCOPED_TRACE(clearing.what);
    TempFolder folder;
    const auto file = folder / clearing.file;
    const std::string hidden = "." + clearing.file;
    write_all(file, "the old");
    const std::vector<std::string> leftovers = {hidden + ".writing-Ab3dE9",
                                                hidden + ".writing-zzzzzz"};
    for (const auto& name : leftovers) write_all(folder / name, std::string(4096, 'x'));
    std::vector<std::string> staying = {
        hidden + ".Ab3dE9",         // another program's temporary
        hidden + ".writing-Ab3dE",  // not a name of ours
        hidden + ".writing-Ab3dE9x",
        hidden + ".writing-Ab.dE9",
        ".other-program.writing-Ab3dE9",  // a copy of another file
        clearing.file + ".writing-Ab3dE9",
    };
    for (const auto& name : staying) write_all(folder / name, "not ours");
    const auto held = hidden + ".writing-Held00";
    write_all(folder / held, "being written");
    const int writer = ::open((folder / held).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    const auto other_owner = hidden + ".writing-Other0";
    write_all(folder / other_owner, "another user's");
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown((folder / other_owner).c_str(), 65534, 65534), 0);
    } else {
      fs::remove(folder / other_owner);  // only root can make one
    }
    fs::create_directory(folder / (hidden + ".writing-Folder"));
    fs::create_symlink(file, folder / (hidden + ".writing-Link00"));
    ::mkfifo((folder / (hidden + ".writing-Pipe00")).c_str(), 0600);

    clearing.clear(file);
    ::close(writer);

    staying.insert(staying.end(), {clearing.file, held, hidden + ".writing-Folder",
                                   hidden + ".writing-Link00", hidden + ".writing-Pipe00"});
    if (::geteuid() == 0) staying.push_back(other_owner);
    std::sort(staying.begin(), staying.end());
    EXPECT_EQ(names_in(folder.path()), staying);
    EXPECT_EQ(read_all(file), clearing.content_after);
  }
}

// The extended attributes of a file, by name.
std::map<std::string, std::string> attributes_of(const fs::path& file) {
  std::map<std::string, std::string> all;
  char names[4096];
  const ssize_t size = ::llistxattr(file.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    const ssize_t length = ::lgetxattr(file.c_str(), names + at, value, sizeof value);
    all[names + at] = std::string(value, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
  }
  return all;
}

// The file's access list as the system's own tool shows it.
std::string access_list_of(const fs::path& file) {
  const std::string command = "getfacl --omit-header --absolute-names -- '" + file.string() + "'";
  std::string shown;
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char chunk[512];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, out)) shown.append(chunk, n);
    ::pclose(out);
  }
  return shown;
}

void set_access_list(const std::string& options, const fs::path& path) {
  const std::string command = "setfacl " + options + " -- '" + path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

mode_t mode_of(const fs::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  return status.st_mode & 07777;
}

using Replacement = std::function<shell::Result<void>(const fs::path&, const std::string&)>;

struct NamedReplacement {
  const char* what;
  Replacement replace;
};

const NamedReplacement kReplacements[] = {
    {"replaced as a written file",
     [](const fs::path& file, const std::string& text) { return replace(file, text); }},
    {"replaced by rename",
     [](const fs::path& file, const std::string& text) {
       return shell::replace_file_by_rename(file.string(), bytes_of(text));
     }},
};

// Whoever the old file let in, the new one lets in: an access list that
// grants one more user than the mode shows is kept as it was, and a list the
// folder hands to its new files does not slip in with the copy.
TEST(ReplaceFile, TheNewFileHasTheOldOnesAttributesAndAccessList) {
  struct Layout {
    const char* what;
    mode_t mode;
    std::string file_list;    // setfacl options for the file
    std::string folder_list;  // for the folder, once the file is made
    std::string shown;        // the access list of the new file
  };
  const Layout layouts[] = {
      {"a list granting one more user", 0640, "--set u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---", "",
       "user::rw-\nuser:nobody:rw-\ngroup::r--\nmask::rw-\nother::---\n\n"},
      {"a folder whose list would let one more user in", 0660, "", "-d -m u:nobody:rwx",
       "user::rw-\ngroup::rw-\nother::---\n\n"},
  };
  for (const auto& replacement : kReplacements) {
    for (const auto& layout : layouts) {
      SCOPED_TRACE(std::string(replacement.what) + ", " + layout.what);
      TempFolder folder;
      const auto show = folder / "Main.qorv";
      write_all(show, "the old show");
      ASSERT_EQ(::chmod(show.c_str(), layout.mode), 0);
      if (::setxattr(show.c_str(), "user.desk", "stage left", 10, 0) != 0 && errno == ENOTSUP) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
      }
      ASSERT_EQ(attributes_of(show).count("user.desk"), 1u);
      if (!layout.file_list.empty()) set_access_list(layout.file_list, show);
      if (!layout.folder_list.empty()) set_access_list(layout.folder_list, folder.path());
      const auto attributes = attributes_of(show);
      const mode_t mode = mode_of(show);

      ASSERT_TRUE(replacement.replace(show, "the new show"));
      EXPECT_EQ(read_all(show), "the new show");
      EXPECT_EQ(access_list_of(show), layout.shown);
      EXPECT_EQ(mode_of(show), mode);
      EXPECT_EQ(attributes_of(show), attributes);
    }
  }
}

// Runs what in a child process as the user nobody; what it returns.
std::string as_nobody(const std::function<std::string()>& what) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::string said = "cannot become nobody";
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
      said = what();
    }
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char chunk[512];
  ssize_t n;
  while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) said.append(chunk, n);
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return said;
}

// A security label only the administrator may set: a writer who may change
// the file's content but not give a new file that label leaves the file as
// it was, rather than put an unlabelled file in its place.
TEST(ReplaceFile, AnAttributeTheWriterMayNotGiveLeavesTheFileAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "labelling a file and writing as another user need root";
  for (const auto& replacement : kReplacements) {
    SCOPED_TRACE(replacement.what);
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    const auto show = folder / "Main.qorv";
    write_all(show, "the old show");
    ASSERT_EQ(::chmod(show.c_str(), 0666), 0);
    ASSERT_EQ(::setxattr(show.c_str(), "security.connector-test", "locked", 6, 0), 0);
    const auto attributes = attributes_of(show);

    const std::string failure = as_nobody([&] {
      const auto replaced = replacement.replace(show, "the new show");
      return replaced ? std::string("replaced") : replaced.error().message;
    });
    EXPECT_EQ(failure,
              "Cannot carry the extended attribute security.connector-test over to the new copy: "
              "Operation not permitted (os error 1)");
    EXPECT_EQ(read_all(show), "the old show");
    EXPECT_EQ(attributes_of(show), attributes);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"Main.qorv"});
  }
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

  // A second write in the same second keeps a copy of its own, and clears
  // what a killed one left there.
  write_all(spare_folder / ".Main.Show.qorv.writing-Ab3dE9", "half a copy");
  ASSERT_TRUE(replace(show, "newer show", &spare));
  EXPECT_FALSE(fs::exists(spare_folder / ".Main.Show.qorv.writing-Ab3dE9"));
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
