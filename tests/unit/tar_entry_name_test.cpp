// How archive entry names become paths inside the destination.
#include "shell/archive/tar_entry_name.hpp"

#include <gtest/gtest.h>

namespace {

// Leading slashes and a drive letter are dropped, backslashes become slashes, and "." parts and a
// trailing slash vanish. Names with a ".." part, or that leave nothing, are skipped. A part that
// only begins with ".." is kept.
TEST(TarEntryNameTest, RelativeInsideOrSkipped) {
  struct Case {
    const char* name;
    std::optional<std::string> relative;
  };
  const Case cases[] = {
      {"com.brevindelworks.qorv.plugin/init.lua", "com.brevindelworks.qorv.plugin/init.lua"},
      {"./a/./b/", "a/b"},
      {"/etc/passwd", "etc/passwd"},
      {"//x", "x"},
      {"C:\\Windows\\x.dll", "Windows/x.dll"},
      {"a\\b", "a/b"},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/..", std::nullopt},
      {"..hidden/x", "..hidden/x"},
      {"", std::nullopt},
      {"./", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::tar_entry_relative_name(c.name), c.relative) << c.name;
}

}  // namespace
