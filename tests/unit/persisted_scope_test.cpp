// The operator's picks kept across restarts in ".persisted-scope".
#include <gtest/gtest.h>

#include <filesystem>

#include "fs_test_support.hpp"
#include "shell/core/acl/path_scope.hpp"
#include "shell/services/persisted_scope/persisted_scope_file.hpp"
#include "shell/services/persisted_scope/persisted_scope_service.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::FsFixture;
using testing_support::read_all;
using testing_support::write_all;

// The persisted scope as the program sets it up at start, after "fs".
std::unique_ptr<shell::Service> start_persisted_scope(FsFixture& fixture) {
  // EXPECT_TRUE only records a failed setup, so the test goes on and later checks show what went
  // wrong; each test keeps the returned service alive for as long as it needs the saved scope.
  auto service = shell::persisted_scope_service();
  EXPECT_TRUE(service->setup(fixture.app(), nullptr));
  return service;
}

// The "exists" command answers ok only when the scope lets the path through. The picked show files
// are never created, yet they count as allowed once granted, so ok here means "reachable", not
// "present".
bool allowed(FsFixture& fixture, const fs::path& path) {
  return fixture.call("exists", {{"path", path}}).ok;
}

TEST(PersistedScopeTest, APickSurvivesARestartAndTheFileStaysOutOfReach) {
  FsFixture fixture;
  const fs::path show = fixture.temp() / "shows" / "show.qorv";
  const fs::path file = fixture.local_data() / ".persisted-scope";
  {
    // The service sits in its own block, so it is gone before the file is read back below; the
    // write must already have happened by then.
    auto persisted = start_persisted_scope(fixture);
    // A first start makes nothing; the first pick writes the file, and the
    // folder it lives in.
    EXPECT_FALSE(fs::exists(file.parent_path()));
    EXPECT_FALSE(allowed(fixture, show));
    // A pick made through the runtime scope is what triggers the save.
    fixture.runtime_scope().allow_file(show.string());
    EXPECT_TRUE(allowed(fixture, show));
  }
  // Written at once, in its format.
  EXPECT_EQ(
      read_all(file),
      Json({{"allowed_paths", {show.string()}}, {"forbidden_patterns", {file.string()}}}).dump(2));

  // The restart drops the runtime grants, so the pick stays refused until the service reads the
  // file back.
  fixture.restart();
  EXPECT_FALSE(allowed(fixture, show));
  // Sets the file's time to the zero file_time_type, so the check after start can tell that the
  // file was written again.
  fs::last_write_time(file, fs::file_time_type());
  auto persisted = start_persisted_scope(fixture);
  EXPECT_TRUE(allowed(fixture, show));
  // The file names itself in `forbidden_patterns`, so the page cannot reach the scope that governs
  // it.
  EXPECT_FALSE(allowed(fixture, file));
  // Read back and written once more at start.
  EXPECT_NE(fs::last_write_time(file), fs::file_time_type());
  // The bare name is resolved under a base folder. The refusal message gives the full path under
  // local data, which shows it is the same file.
  EXPECT_EQ(
      fixture.call("read_text_file", {{"path", ".persisted-scope"}, {"options", {{"baseDir", 15}}}})
          .value,
      "forbidden path: " + file.string());
}

TEST(PersistedScopeTest, AnUnusableFileIsReportedOnceAndLeftForTheNextPick) {
  FsFixture fixture;
  const fs::path file = fixture.make_local_data() / ".persisted-scope";
  const fs::path show = fixture.temp() / "show.qorv";
  // The text is cut off inside the list, so it does not parse as JSON.
  write_all(file, "{\"allowed_paths\": [\"/a\"");

  // Captures stderr so the test can check that exactly one line reports the unreadable file.
  testing::internal::CaptureStderr();
  auto persisted = start_persisted_scope(fixture);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged, "Ignoring the persisted scope " + file.string() + ": it is not JSON\n");
  // At start, the broken file is left exactly as it was found.
  EXPECT_EQ(read_all(file), "{\"allowed_paths\": [\"/a\"");
  // The "/a" named in the broken file is not granted.
  EXPECT_FALSE(allowed(fixture, "/a"));
  EXPECT_FALSE(allowed(fixture, file));

  // The next pick replaces the broken file with a readable one that holds only that pick.
  fixture.runtime_scope().allow_file(show.string());
  const auto saved = shell::parse_persisted_scope(read_all(file));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.value().allowed, std::vector<std::string>{show.string()});
}

TEST(PersistedScopeTest, APickNamedInBytesThatAreNotUtf8HoldsForTheRunOnly) {
  FsFixture fixture;
  const fs::path shows = fixture.temp() / "shows";
  // This name's bytes are not valid UTF-8.
  const fs::path odd = shows / "\xFF\xFE.qorv";
  const fs::path later = shows / "later.qorv";
  const fs::path file = fixture.local_data() / ".persisted-scope";
  {
    auto persisted = start_persisted_scope(fixture);
    // Both picks are granted for the current run.
    for (const fs::path& pick : {odd, later}) fixture.runtime_scope().allow_file(pick.string());
    EXPECT_TRUE(allowed(fixture, odd));
  }
  // Written as it would be replaced, the grant would name another path.
  const auto written = shell::parse_persisted_scope(read_all(file));
  ASSERT_TRUE(written);
  // Only the pick with a valid UTF-8 name was saved.
  EXPECT_EQ(written.value().allowed, std::vector<std::string>{later.string()});

  fixture.restart();
  auto persisted = start_persisted_scope(fixture);
  // After the restart, only the saved pick comes back.
  EXPECT_FALSE(allowed(fixture, odd));
  EXPECT_TRUE(allowed(fixture, later));
}

TEST(PersistedScopeTest, ManyGrantsComeBackOnceEachAndAPickHeldAlreadyAddsNothing) {
  FsFixture fixture;
  const fs::path file = fixture.make_local_data() / ".persisted-scope";
  const fs::path shows = fixture.temp() / "shows";
  std::vector<std::string> picks;
  // Makes 5000 plain picks, named show-0 to show-4999.
  for (int i = 0; i < 5000; ++i) {
    picks.push_back((shows / ("show-" + std::to_string(i) + ".qorv")).string());
  }
  // This name holds the glob characters '[', ']' and '?'.
  picks.push_back((shows / "[draft] show?.qorv").string());
  std::vector<std::string> grants;
  // Each pick is escaped so that its glob characters match only themselves.
  for (const auto& pick : picks) grants.push_back(shell::escape_path_glob(pick));
  grants.push_back(shell::escape_path_glob((shows / "folder").string()) + "/**");
  // Picks through a linked folder and of a link: the page reaches them by
  // either name.
  const fs::path real = fixture.temp() / "real";
  fs::create_directories(real);
  write_all(real / "b.qorv", "b");
  // "linked" points at "real". The pick "linked/a.qorv" names a file that was never made.
  fs::create_directory_symlink(real, fixture.temp() / "linked");
  fs::create_symlink(real / "b.qorv", real / "current.qorv");
  for (const fs::path& pick : {fixture.temp() / "linked" / "a.qorv", real / "current.qorv"}) {
    grants.push_back(shell::escape_path_glob(pick.string()));
  }
  // Each grant twice, as a file edited by hand may hold them.
  shell::RuntimeScope::Entries saved{grants, {}};
  // Appends every grant a second time.
  saved.allowed.insert(saved.allowed.end(), grants.begin(), grants.end());
  write_all(file, shell::format_persisted_scope(saved));

  // At start the service reads the file, drops the repeats and writes the file again.
  auto persisted = start_persisted_scope(fixture);
  auto written = shell::parse_persisted_scope(read_all(file));
  ASSERT_TRUE(written);
  EXPECT_EQ(written.value().allowed, grants) << "each grant once, in the order first granted";
  // The forbidden list written back holds only the scope file itself.
  EXPECT_EQ(written.value().forbidden, std::vector<std::string>{file.string()});
  for (const fs::path& path : {fs::path(picks.front()), fs::path(picks[2500]),
                               fs::path(picks.back()), shows / "folder" / "sub" / "show.qorv",
                               fixture.temp() / "linked" / "a.qorv", real / "current.qorv"}) {
    EXPECT_TRUE(allowed(fixture, path)) << path;
  }
  // The glob characters of a picked name are its own, not wildcards.
  for (const fs::path& path :
       {shows / "d show1.qorv", shows / "show-5000.qorv", shows, file, real / "c.qorv"}) {
    EXPECT_FALSE(allowed(fixture, path)) << path;
  }

  // With hold set, worker jobs are queued instead of run, so a queued save shows up in `held`.
  fixture.app().workers.hold = true;
  fixture.runtime_scope().allow_file(picks[7]);
  EXPECT_TRUE(fixture.app().workers.held.empty()) << "a pick held already was saved again";
  // A new pick queues a save, and run_held carries it out.
  fixture.runtime_scope().allow_file((shows / "new.qorv").string());
  fixture.app().workers.run_held();
  written = shell::parse_persisted_scope(read_all(file));
  ASSERT_TRUE(written);
  // One more grant than before: the new pick.
  EXPECT_EQ(written.value().allowed.size(), grants.size() + 1);
}

TEST(PersistedScopeTest, ReadsOnlyItsOwnFormat) {
  struct Case {
    std::string text;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {R"({"allowed_paths": ["/s/show.qorv", "/d/**"], "forbidden_patterns": []})", ""},
      {R"({})", ""},
      {R"([])", "it is not a JSON object"},
      {R"({"allowed_paths": "/s"})", "`allowed_paths` is not a list"},
      {R"({"allowed_paths": [1]})", "`allowed_paths` holds an entry that is no absolute path"},
      {R"({"forbidden_patterns": ["relative"]})",
       "`forbidden_patterns` holds an entry that is no absolute path"},
      {"", "it is not JSON"},
      {"{\"allowed_paths\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       "it is not JSON"},
  };
  for (const auto& c : cases) {
    const auto entries = shell::parse_persisted_scope(c.text);
    // An empty error string means the text was read.
    EXPECT_EQ(entries ? "" : entries.error().message, c.error) << c.text.substr(0, 80);
  }
  // The escaped "\\*" must come back still escaped after a round trip.
  const shell::RuntimeScope::Entries entries{{"/s/show.qorv", "/d/\\*"}, {"/a/.persisted-scope"}};
  const auto round_trip = shell::parse_persisted_scope(shell::format_persisted_scope(entries));
  ASSERT_TRUE(round_trip);
  EXPECT_EQ(round_trip.value().allowed, entries.allowed);
  EXPECT_EQ(round_trip.value().forbidden, entries.forbidden);
}

}  // namespace
