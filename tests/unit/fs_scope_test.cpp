// Which paths the page's file-system calls reach: joined to their base
// folder, normalised, with links followed, against the permission set's scope
// and the run-time scope.
#include <gtest/gtest.h>

#include <filesystem>

#include "fs_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::FsFixture;
using testing_support::write_all;

TEST(FsScopeTest, JoinsChecksAndRefuses) {
  // The data home itself is a link, as a linked home folder makes it: the
  // page must still reach its own folder.
  FsFixture fixture("data");
  const fs::path temp = fixture.temp().path();
  fs::create_directories(temp / "realdata" / fixture.local_data().filename() / "backups");
  fs::create_directory_symlink(temp / "realdata", temp / "data");
  const fs::path local = fixture.local_data();
  write_all(local / ".persisted-scope", "{}");
  fs::create_directories(temp / "shows");
  write_all(temp / "shows" / "show.qorv", "show");
  write_all(temp / "shows" / "other.qorv", "other");
  fs::create_directory_symlink(temp / "shows", temp / "linkshows");
  fs::create_directory_symlink(temp / "shows", local / "out");

  auto& scope = fixture.runtime_scope();
  scope.forbid_file((local / ".persisted-scope").string());
  scope.allow_file((temp / "linkshows" / "show.qorv").string());
  // Deny wins, also over a grant made at run time.
  scope.allow_file((local / ".persisted-scope").string());

  struct Case {
    std::string path;
    Json base;            // null: none
    std::string refused;  // empty: allowed
  };
  const std::string real_local = (temp / "realdata" / local.filename()).string();
  const Case cases[] = {
      {"", 15, ""},
      {"backups", 15, ""},
      {"backups/missing.qorv", 15, ""},
      {(local / "backups").string(), nullptr, ""},
      {(local / "backups").string(), 15, ""},
      {"backups/../../escaped", 15, (temp / "data" / "escaped").string()},
      {"./backups/./../..", 15, (temp / "data").string()},
      {".persisted-scope", 15, (local / ".persisted-scope").string()},
      {"backups/../.persisted-scope", 15, (local / ".persisted-scope").string()},
      {real_local + "/.persisted-scope", nullptr, real_local + "/.persisted-scope"},
      {"out/other.qorv", 15, (local / "out" / "other.qorv").string()},
      {(temp / "linkshows" / "show.qorv").string(), nullptr, ""},
      {"file://" + (temp / "linkshows" / "show.qorv").string(), nullptr, ""},
      {"file://localhost" + (temp / "linkshows" / "show.qorv").string(), nullptr, ""},
      {(temp / "linkshows" / "other.qorv").string(), nullptr,
       (temp / "linkshows" / "other.qorv").string()},
      {(temp / "linkshows").string(), nullptr, (temp / "linkshows").string()},
      {"backups", nullptr, "backups"},
      {"/etc/passwd", 15, "/etc/passwd"},
  };
  for (const auto& c : cases) {
    Json options = c.base.is_null() ? Json::object() : Json{{"baseDir", c.base}};
    const auto answer = fixture.call("exists", {{"path", c.path}, {"options", options}});
    if (c.refused.empty()) {
      EXPECT_TRUE(answer.ok) << c.path << ": " << answer.value;
    } else {
      EXPECT_FALSE(answer.ok) << c.path;
      EXPECT_EQ(answer.value, "forbidden path: " + c.refused) << c.path;
    }
  }
}

// A call checks its paths on a thread of its own while picks go on.
TEST(FsScopeTest, ACallKeepsTheGrantsItWasGivenWhileMoreAreAdded) {
  shell::RuntimeScope scope;
  scope.allow_file("/shows/a.qorv");
  const auto held = scope.as_scope();
  scope.allow_file("/shows/b.qorv");
  EXPECT_EQ(*held.allow_paths, shell::PathSet{"/shows/a.qorv"});
  EXPECT_EQ(*scope.as_scope().allow_paths, (shell::PathSet{"/shows/a.qorv", "/shows/b.qorv"}));
}

TEST(FsScopeTest, RefusesBadPathArguments) {
  FsFixture fixture;
  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {{{"path", "file://elsewhere/x"}},
       "invalid file URL file://elsewhere/x: it names another host"},
      {{{"path", "x"}, {"options", {{"baseDir", 99}}}},
       "invalid args `options` for command `exists`: no base folder has the number 99"},
      // Cut short at the NUL, each would name another file than the one checked.
      {{{"path", std::string("/etc/passwd\0/../../x", 20)}, {"options", {{"baseDir", 15}}}},
       "the path holds a NUL byte"},
      {{{"path", std::string("x\0y", 3)}, {"options", {{"baseDir", 15}}}},
       "the path holds a NUL byte"},
      {{{"path", "file:///etc/passwd%00/x"}}, "the path holds a NUL byte"},
      {{{"path", 5}},
       "invalid args `path` for command `exists`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto answer = fixture.call("exists", c.args);
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.value, c.error);
  }
}

}  // namespace
