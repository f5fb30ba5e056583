// Which paths the page's file-system calls reach: joined to their base
// folder, normalised, with links followed, against the permission set's scope
// and the run-time scope.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "fs_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::FsFixture;
using testing_support::read_all;
using testing_support::write_all;

// In these tests base folder 15 resolves relative paths into the fixture's local data folder, as
// the cases below show.
const Json kLocal = {{"baseDir", 15}};

TEST(FsScopeTest, JoinsChecksAndRefuses) {
  // The data home itself is a link, as a linked home folder makes it: the
  // page must still reach its own folder.
  FsFixture fixture("data");
  // temp/realdata holds the real folders and temp/data links to it, so local_data() names a path
  // that goes through a link.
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
  // The persisted-scope file is forbidden and then also allowed at run time; the denial must still
  // win.
  scope.forbid_file((local / ".persisted-scope").string());
  // The grant is given through the linkshows name. Only this one file becomes reachable, not its
  // sibling other.qorv.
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
    // Without a base the options are an empty object. A refusal must read "forbidden path: " plus
    // the normalised path, not the target a link resolves to.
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
  // as_scope hands back a snapshot, so grants added later do not appear in one already taken. A
  // call running on its own thread therefore sees a fixed set.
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
  // Covers a file URL naming a host other than the local one, an unknown base folder number, a NUL
  // byte (even percent-encoded in a URL) and a path that is not a string.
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
  // Each case must fail with exactly the text given, the whole message and not just a prefix.
  for (const auto& c : cases) {
    const auto answer = fixture.call("exists", c.args);
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.value, c.error);
  }
}

TEST(FsScopeTest, NothingIsMadeOrWrittenThroughALink) {
  FsFixture fixture;
  const fs::path local = fixture.make_local_data();
  const fs::path outside = fixture.temp() / "outside";
  fs::create_directory(outside);
  write_all(local / "inside.qorv", "inside");
  write_all(outside / "kept.qorv", "kept");
  // Dangling links, one out (absolute and relative) and one that stays in.
  fs::create_symlink(outside / "made.qorv", local / "away.qorv");
  fs::create_symlink("../../outside/made.qorv", local / "up.qorv");
  fs::create_symlink("missing.qorv", local / "nowhere.qorv");
  // kept.qorv links to an existing file outside, and awaydir links to a folder outside.
  fs::create_symlink(outside / "kept.qorv", local / "kept.qorv");
  fs::create_directory_symlink(outside, local / "awaydir");

  const auto at = [&](const std::string& name) { return (local / name).string(); };
  // The dangling links fail at open with the system's ELOOP text instead of being followed, so no
  // file appears at their targets.
  const std::string loop = ": Too many levels of symbolic links (os error 40)";
  struct Case {
    const char* command;
    Json args;
    std::string refused;
  };
  // Dangling links fail when opened, while links to existing files or folders outside are refused
  // by the scope check, which names the path as given.
  const Case cases[] = {
      {"write_text_file",
       {{"path", "away.qorv"}, {"data", "x"}},
       "failed to write file " + at("away.qorv") + loop},
      {"write_text_file",
       {{"path", "up.qorv"}, {"data", "x"}},
       "failed to write file " + at("up.qorv") + loop},
      {"write_text_file",
       {{"path", "nowhere.qorv"}, {"data", "x"}},
       "failed to write file " + at("nowhere.qorv") + loop},
      {"write_file",
       {{"path", "away.qorv"}, {"data", Json::parse("[120]")}, {"options", {{"append", true}}}},
       "failed to write file " + at("away.qorv") + loop},
      {"create", {{"path", "away.qorv"}}, "failed to open " + at("away.qorv") + loop},
      {"open",
       {{"path", "away.qorv"}, {"options", {{"write", true}, {"create", true}}}},
       "failed to open " + at("away.qorv") + loop},
      {"copy_file",
       {{"fromPath", "inside.qorv"},
        {"toPath", "away.qorv"},
        {"options", {{"fromPathBaseDir", 15}, {"toPathBaseDir", 15}}}},
       "failed to copy " + at("inside.qorv") + " to " + at("away.qorv") + loop},
      {"write_text_file",
       {{"path", "kept.qorv"}, {"data", "x"}},
       "forbidden path: " + at("kept.qorv")},
      {"truncate", {{"path", "kept.qorv"}}, "forbidden path: " + at("kept.qorv")},
      {"write_text_file",
       {{"path", "awaydir/new.qorv"}, {"data", "x"}},
       "forbidden path: " + at("awaydir/new.qorv")},
      {"mkdir", {{"path", "awaydir/sub"}}, "forbidden path: " + at("awaydir/sub")},
  };
  // Cases without options get an empty object, and cases with a path get base folder 15 merged in;
  // copy_file names its own base folders.
  for (const auto& c : cases) {
    Json args = c.args;
    if (!args.contains("options")) args["options"] = Json::object();
    if (args.contains("path")) args["options"].update(kLocal);
    const auto answer = fixture.call(c.command, args);
    EXPECT_FALSE(answer.ok) << c.command << " " << args;
    EXPECT_EQ(answer.value, c.refused) << c.command << " " << args;
  }
  // Afterwards outside must hold only kept.qorv with its bytes unchanged, and the in-scope link to
  // missing.qorv must not have created that file.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(outside)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"kept.qorv"});
  EXPECT_EQ(read_all(outside / "kept.qorv"), "kept");
  EXPECT_FALSE(fs::exists(local / "missing.qorv"));
}

TEST(FsScopeTest, LinksThatStayInsideAndPickedFilesStillWork) {
  FsFixture fixture;
  const fs::path local = fixture.make_local_data();
  const fs::path shows = fixture.temp() / "shows";
  fs::create_directories(local / "backups");
  fs::create_directory(shows);
  write_all(local / "backups" / "one.qorv", "one");
  write_all(shows / "real.qorv", "show");
  // Relative and absolute links that lead back inside.
  fs::create_symlink("backups/one.qorv", local / "relative.qorv");
  fs::create_symlink(local / "backups" / "one.qorv", local / "absolute.qorv");
  fs::create_directory_symlink(local / "backups", local / "linked");
  // A pick that is itself a link to a file elsewhere.
  fs::create_symlink(shows / "real.qorv", shows / "picked.qorv");
  // The pick grants the link's own path, and its target real.qorv is reached through it.
  fixture.runtime_scope().allow_file((shows / "picked.qorv").string());

  // Each name resolves through a relative, absolute or folder link back into the local data
  // folder, so each read succeeds.
  for (const char* name : {"relative.qorv", "absolute.qorv", "linked/one.qorv"}) {
    const auto answer = fixture.call("read_text_file", {{"path", name}, {"options", kLocal}});
    EXPECT_EQ(answer.text(), "one") << name << ": " << answer.value;
  }
  EXPECT_TRUE(fixture
                  .call("write_text_file",
                        {{"path", "linked/two.qorv"}, {"data", "two"}, {"options", kLocal}})
                  .ok);
  // Writing through the folder link puts the new file in backups.
  EXPECT_EQ(read_all(local / "backups" / "two.qorv"), "two");

  const std::string picked = (shows / "picked.qorv").string();
  EXPECT_EQ(fixture.call("read_text_file", {{"path", picked}}).text(), "show");
  // Writing the picked link changes real.qorv, and picked.qorv is still a symlink afterwards.
  EXPECT_TRUE(fixture.call("write_text_file", {{"path", picked}, {"data", "new"}}).ok);
  EXPECT_EQ(read_all(shows / "real.qorv"), "new");
  EXPECT_TRUE(fs::is_symlink(shows / "picked.qorv"));
}

TEST(FsScopeTest, ALinkSwappedWhileReadsRunNeverYieldsTheFileOutside) {
  FsFixture fixture;
  const fs::path local = fixture.make_local_data();
  write_all(local / "inside.qorv", "inside");
  write_all(fixture.temp() / "outside.qorv", "outside");
  fs::create_symlink("inside.qorv", local / "swap.qorv");
  std::atomic<bool> stop = false;
  // The swapper keeps replacing swap.qorv by renaming a fresh link over it. The link alternates
  // between inside.qorv and the absolute path of outside.qorv, so a reader can meet either target
  // at any moment.
  std::thread swapper([&] {
    for (int i = 0; !stop; ++i) {
      const fs::path next = local / ".next";
      fs::create_symlink(i % 2 ? fs::path("inside.qorv") : fixture.temp() / "outside.qorv", next);
      fs::rename(next, local / "swap.qorv");
    }
  });
  int inside = 0, outside = 0, refused = 0;
  // 3000 reads race with the swaps. A read may be refused or may return inside's bytes, but it
  // must never return outside's.
  for (int i = 0; i < 3000; ++i) {
    const auto answer =
        fixture.call("read_text_file", {{"path", "swap.qorv"}, {"options", kLocal}});
    if (!answer.ok) {
      EXPECT_EQ(answer.value, "forbidden path: " + (local / "swap.qorv").string());
      ++refused;
    } else {
      // Counts the read under the file whose bytes came back.
      ++(answer.text() == "outside" ? outside : inside);
    }
  }
  stop = true;
  swapper.join();
  // Only reads of outside fail the test; the inside and refused counts are printed to show how the
  // race went.
  EXPECT_EQ(outside, 0) << inside << " inside, " << refused << " refused";
}

}  // namespace
