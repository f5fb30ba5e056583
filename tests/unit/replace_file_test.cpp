// The careful replacement on a small file system of its own, where the disk
// and the table of files really run out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

shell::Result<void> replace(const fs::path& path, const std::string& text) {
  return shell::replace_file_contents(
      path.string(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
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
      {"a file with two links",
       [](SmallDiskTest& t, const std::string& old) {
         write_all(t.disk / "settings.json", old);
         fs::create_hard_link(t.disk / "settings.json", t.disk / "second.json");
         return t.disk / "settings.json";
       },
       {"second.json", "settings.json"}},
      {"no free file for a sibling",
       [](SmallDiskTest& t, const std::string& old) {
         write_all(t.disk / "settings.json", old);
         write_all(t.disk / "filler", "");  // for the full disk later
         t.use_every_file();
         return t.disk / "settings.json";
       },
       {"settings.json"}},
  };
  const std::string old = "{\n  \"qorv\": \"the operator's\"\n}";
  const std::string fits = "{\n  \"qorv\": \"new\"\n}";
  const std::string too_big(96 * 1024, 'x');

  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    for (const auto& entry : fs::directory_iterator(disk.path())) fs::remove(entry.path());
    const fs::path name = layout.make(*this, old);
    const fs::path file = fs::canonical(name);
    const auto links = fs::hard_link_count(file);

    ASSERT_TRUE(replace(name, fits));
    EXPECT_EQ(read_all(file), fits);
    EXPECT_EQ(fs::is_symlink(name), file != name);
    EXPECT_EQ(fs::hard_link_count(file), links);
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

}  // namespace
