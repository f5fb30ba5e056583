// A show file's watch: what the page hears of each kind of change on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "fs_test_support.hpp"
#include "shell/core/os/replace_file.hpp"
#include "shell/services/fs/folder_watcher.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::TempFolder;
using testing_support::write_all;

// The type field of each event as the page receives it; a rename carries its side, from for the
// name going away and to for the name arriving.
const Json kCreate = {{"create", {{"kind", "any"}}}};
const Json kRemove = {{"remove", {{"kind", "any"}}}};
const Json kModify = {{"modify", {{"kind", "any"}}}};
const Json kRenameFrom = {{"modify", {{"kind", "rename"}, {"mode", "from"}}}};
const Json kRenameTo = {{"modify", {{"kind", "rename"}, {"mode", "to"}}}};

// The events' types with repeats in a row folded: the system merges a change
// repeated before it is read, so how many of them arrive is its business.
std::vector<Json> folded_types(const std::vector<Json>& events, const std::string& path) {
  std::vector<Json> types;
  for (const auto& event : events) {
    // Every event must name exactly the watched path, even for changes made to a link's target
    // elsewhere, and carry empty attrs.
    EXPECT_EQ(event["paths"], Json::array({path}));
    EXPECT_EQ(event["attrs"], Json::object());
    // A type equal to the one before it is skipped: modify, modify, rename-to folds to modify,
    // rename-to.
    if (types.empty() || types.back() != event["type"]) types.push_back(event["type"]);
  }
  return types;
}

// A scope of the folders given and everything below them.
shell::PermissionScope scope_of(std::initializer_list<fs::path> folders) {
  shell::PermissionScope scope;
  for (const auto& folder : folders) {
    scope.allow.push_back({{"path", folder.string()}});
    scope.allow.push_back({{"path", folder.string() + "/**"}});
  }
  return scope;
}

// Starts a FolderWatcher directly, without the fs service, under a default Identity; the result
// holds the watcher or an error with a message.
auto watch(const std::vector<std::string>& paths, shell::PermissionScope scope) {
  return shell::FolderWatcher::start(paths, std::move(scope), shell::Identity{});
}

// Each case runs in a fresh temporary folder with its own watch, so no event of one case leaks
// into the next.
TEST(FsWatchTest, EachChangeOfTheWatchedFileBecomesItsEvents) {
  struct Case {
    const char* what;
    bool file_exists_first;
    std::function<void(const fs::path& show, const fs::path& folder)> change;
    std::vector<Json> types;
  };
  // One kind of change per case and the folded event types it must yield; the last two cases
  // expect nothing, so only the exact watched path is reported, not its neighbours nor a file of
  // the same name in a subfolder.
  const Case cases[] = {
      {"write in place",
       true,
       [](const fs::path& show, const fs::path&) {
         // Rewrites the same file in place, through O_TRUNC and a write, so the path keeps its
         // file and only a modify follows.
         const int fd = ::open(show.c_str(), O_WRONLY | O_TRUNC);
         ASSERT_EQ(::write(fd, "new", 3), 3);
         ::close(fd);
       },
       {kModify}},
      {"write a temporary file and rename it over",
       true,
       [](const fs::path& show, const fs::path& folder) {
         // The temporary name is another file in the folder, so its own events are not reported;
         // the rename over the show yields a single rename-to.
         write_all(folder / "show.qorv.tmp", "new");
         fs::rename(folder / "show.qorv.tmp", show);
       },
       {kRenameTo}},
      {"the careful replacement",
       true,
       [](const fs::path& show, const fs::path&) {
         const std::string text = "new content";
         // replace_file_contents yields the same single rename-to as the hand-made rename of the
         // case before.
         ASSERT_TRUE(shell::replace_file_contents(
             show, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
       },
       {kRenameTo}},
      {"chmod",
       true,
       [](const fs::path& show, const fs::path&) { ::chmod(show.c_str(), 0444); },
       {kModify}},
      {"new times",
       true,
       [](const fs::path& show, const fs::path&) {
         ::utimensat(AT_FDCWD, show.c_str(), nullptr, 0);
       },
       {kModify}},
      {"delete", true, [](const fs::path& show, const fs::path&) { fs::remove(show); }, {kRemove}},
      {"create",
       false,
       [](const fs::path& show, const fs::path&) { ::close(::creat(show.c_str(), 0644)); },
       {kCreate}},
      {"moved to another name",
       true,
       [](const fs::path& show, const fs::path& folder) {
         // The show's name goes away by rename, reported as rename-from rather than remove.
         fs::rename(show, folder / "moved.qorv");
       },
       {kRenameFrom}},
      {"another file in the folder",
       true,
       [](const fs::path&, const fs::path& folder) {
         // Made and removed beside the show: a change of the folder that must not reach the watch
         // of the file.
         write_all(folder / "other.qorv", "x");
         fs::remove(folder / "other.qorv");
       },
       {}},
      {"a file in a subfolder",
       true,
       [](const fs::path&, const fs::path& folder) {
         // Same name as the show but one folder down, so neither its creation nor its removal is
         // the show's.
         write_all(folder / "sub" / "show.qorv", "x");
         fs::remove(folder / "sub" / "show.qorv");
       },
       {}},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    const fs::path show = temp / "show.qorv";
    // sub is made before the watch starts, so its creation is no event in any case.
    fs::create_directory(temp / "sub");
    write_all(show, "old");
    // A file is watched only when it exists; "create" watches it, removes
    // it, then sees it come back.
    auto watcher = watch({show.string()}, scope_of({temp.path()}));
    ASSERT_TRUE(watcher) << c.what << ": " << watcher.error().message;
    // The file is removed after the watch started and that remove event is drained, so only the
    // create made by the change is compared.
    if (!c.file_exists_first) {
      fs::remove(show);
      watcher.value()->take_events();
    }
    c.change(show, temp.path());
    // Folding removes the repeats that the system may merge or split, leaving only the sequence of
    // kinds.
    EXPECT_EQ(folded_types(watcher.value()->take_events(), show.string()), c.types) << c.what;
    // A second take must be empty: nothing further is left once the first take has run.
    EXPECT_TRUE(watcher.value()->take_events().empty()) << c.what;
  }
}

TEST(FsWatchTest, AWatchedFolderReportsItsEntriesAndAMissingPathIsRefused) {
  TempFolder temp;
  auto watcher = watch({temp.path().string()}, scope_of({temp.path()}));
  ASSERT_TRUE(watcher);
  // A folder watch reports each entry under the entry's own path: making a.qorv yields create
  // first, with that path.
  write_all(temp / "a.qorv", "");
  const auto events = watcher.value()->take_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["type"], kCreate);
  EXPECT_EQ(events.front()["paths"], Json::array({(temp / "a.qorv").string()}));

  // A path that does not exist is refused when the watch starts, with the system's error and the
  // path in the message.
  const auto missing = watch({(temp / "missing.qorv").string()}, scope_of({temp.path()}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "failed to watch " + (temp / "missing.qorv").string() +
                                         ": No such file or directory (os error 2)");
}

// Shows kept elsewhere and linked into place: each edit of the file that the
// show's path leads to is the show's, under the show's path, wherever the
// link is pointed later, inside the scope or not. A folder is another
// matter: a link to one outside is refused.
TEST(FsWatchTest, AShowThatIsALinkIsWatchedWhereItLeads) {
  TempFolder temp;
  for (const char* folder : {"shows", "drive", "drive2", "outside"}) {
    // outside lies beyond the scope given below and holds c.qorv, the third target the link is
    // pointed at.
    fs::create_directory(temp / folder);
  }
  const fs::path show = temp / "shows" / "show.qorv";
  for (const auto& file :
       {temp / "drive" / "a.qorv", temp / "drive2" / "b.qorv", temp / "outside" / "c.qorv"}) {
    write_all(file, "old");
  }
  // The link's relative target resolves from shows, so show.qorv leads to drive/a.qorv.
  fs::create_symlink("../drive/a.qorv", show);
  // As a link is pointed elsewhere at once: a new one renamed over it.
  auto point_to = [&](const fs::path& target) {
    fs::create_symlink(target, temp / "shows" / ".show.qorv.new");
    fs::rename(temp / "shows" / ".show.qorv.new", show);
  };
  // outside is left out of the scope, yet a file there is still reported once the show's link
  // leads to it.
  auto watcher =
      watch({show.string()}, scope_of({temp / "shows", temp / "drive", temp / "drive2"}));
  ASSERT_TRUE(watcher) << watcher.error().message;

  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<Json> types;
  };
  // Steps in order, each from the state the one before left: after each repointing the old target
  // falls silent and the new one is reported, and a link removed and made anew is followed to its
  // new target after remove and create.
  const Step steps[] = {
      {"a write through the link", [&] { write_all(show, "1"); }, {kModify}},
      {"a write to the file's own path",
       [&] { write_all(temp / "drive" / "a.qorv", "2"); },
       {kModify}},
      {"a save by rename beside the file",
       [&] {
         write_all(temp / "drive" / "a.qorv.tmp", "3");
         fs::rename(temp / "drive" / "a.qorv.tmp", temp / "drive" / "a.qorv");
       },
       {kRenameTo}},
      {"another file beside it", [&] { write_all(temp / "drive" / "other.qorv", ""); }, {}},
      {"the link pointed at a file in another folder",
       [&] { point_to(temp / "drive2" / "b.qorv"); },
       {kRenameTo}},
      {"the file it led to before", [&] { write_all(temp / "drive" / "a.qorv", "4"); }, {}},
      {"the file it leads to now", [&] { write_all(temp / "drive2" / "b.qorv", "5"); }, {kModify}},
      {"the link pointed out of the scope",
       [&] { point_to(temp / "outside" / "c.qorv"); },
       {kRenameTo}},
      {"the file outside", [&] { write_all(temp / "outside" / "c.qorv", "6"); }, {kModify}},
      {"another file beside it", [&] { write_all(temp / "outside" / "d.qorv", ""); }, {}},
      {"the file it led to before that", [&] { write_all(temp / "drive2" / "b.qorv", "7"); }, {}},
      {"the link made anew, back inside",
       [&] {
         fs::remove(show);
         fs::create_symlink(temp / "drive" / "a.qorv", show);
       },
       {kRemove, kCreate}},
      {"a write through it", [&] { write_all(show, "8"); }, {kModify}},
  };
  // Each step's events are taken right after it, so an event is counted against the step that
  // caused it.
  for (const auto& step : steps) {
    step.change();
    EXPECT_EQ(folded_types(watcher.value()->take_events(), show.string()), step.types) << step.what;
  }

  // A folder link in scope leading to a folder out of scope: unlike the file link above, the watch
  // is refused, naming the link's path.
  fs::create_directory_symlink(temp / "outside", temp / "shows" / "folder");
  const auto refused =
      watch({(temp / "shows" / "folder").string()}, scope_of({temp / "shows", temp / "drive"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "forbidden path: " + (temp / "shows" / "folder").string());
}

}  // namespace

namespace {

using testing_support::FsFixture;

// The watch goes through the fs service; its descriptor shows up in the app's port watches, and
// events reach the page only when that descriptor is fired readable.
TEST(FsWatchServiceTest, EventsReachThePageChannelUntilUnwatch) {
  FsFixture fixture;
  const fs::path show = fixture.make_local_data() / "show.qorv";
  write_all(show, "old");
  auto& app = fixture.app();
  // recursive false and a null delayMs are accepted; the refusals below show that true and a
  // number are not.
  const Json watch_args = {{"paths", {show.string()}},
                           {"options", {{"recursive", false}, {"delayMs", nullptr}}},
                           {"onEvent", "__CHANNEL__:7"}};
  const auto rid = fixture.call("watch", watch_args);
  ASSERT_TRUE(rid.ok) << rid.value;
  // Exactly one descriptor is registered for the watch, and the test fires it by hand.
  ASSERT_EQ(app.port_.watches.size(), 1u);
  const int fd = app.port_.watches.begin()->second.first;

  write_all(show, "new");
  app.port_.fire_readable(fd);
  ASSERT_FALSE(app.sent.empty());
  // Every message goes to channel 7 with indexes 0, 1, 2 and on, in order, and each is a modify.
  for (std::size_t i = 0; i < app.sent.size(); ++i) {
    EXPECT_EQ(app.sent[i].channel, 7u);
    EXPECT_EQ(app.sent[i].index, i);
    EXPECT_EQ(app.sent[i].message->at("type"), kModify);
  }

  // The count before unwatch, so that exactly one more message, the end marker, can be checked.
  const auto sent = app.sent.size();
  EXPECT_TRUE(fixture.call("unwatch", {{"rid", rid.value}}).ok);
  // unwatch drops the descriptor's registration and sends the channel one message with no content.
  EXPECT_TRUE(app.port_.watches.empty()) << "the loop no longer polls the watch";
  ASSERT_EQ(app.sent.size(), sent + 1);
  EXPECT_FALSE(app.sent.back().message) << "the channel's end marker";
  // The resource id is gone after the first unwatch, so a second one is refused.
  EXPECT_EQ(fixture.call("unwatch", {{"rid", rid.value}}).value,
            "resource id " + rid.value.dump() + " is invalid");

  struct Refusal {
    Json args;
    std::string error;
  };
  // Each refusal is checked before anything is registered: an out-of-scope path, a missing file,
  // subfolder watching, a delay, and an onEvent that is not a channel reference.
  const Refusal refusals[] = {
      {{{"paths", {"/etc/hostname"}}, {"onEvent", "__CHANNEL__:7"}},
       "forbidden path: /etc/hostname"},
      {{{"paths", {(show.parent_path() / "missing.qorv").string()}}, {"onEvent", "__CHANNEL__:7"}},
       "failed to watch " + (show.parent_path() / "missing.qorv").string() +
           ": No such file or directory (os error 2)"},
      {{{"paths", {show.string()}},
        {"options", {{"recursive", true}}},
        {"onEvent", "__CHANNEL__:7"}},
       "a watch of subfolders is not supported"},
      {{{"paths", {show.string()}}, {"options", {{"delayMs", 500}}}, {"onEvent", "__CHANNEL__:7"}},
       "a watch with a delay is not supported"},
      {{{"paths", {show.string()}}, {"onEvent", "none"}},
       "invalid args `onEvent` for command `watch`: expected a channel reference"},
  };
  for (const auto& refusal : refusals) {
    const auto answer = fixture.call("watch", refusal.args);
    EXPECT_FALSE(answer.ok) << refusal.args;
    EXPECT_EQ(answer.value, refusal.error);
  }
  // None of the refused watches left a descriptor registered.
  EXPECT_TRUE(app.port_.watches.empty());
}

// A folder of the data folder keeps turning into a link to a folder outside
// while watches of it start: each watch that starts watches the folder that
// was checked, so nothing of the folder outside ever reaches the page.
TEST(FsWatchServiceTest, AFolderSwappedForALinkOutsideIsNeverWatched) {
  FsFixture fixture;
  const fs::path local = fixture.make_local_data();
  const fs::path outside = fixture.temp() / "outside";
  fs::create_directory(outside);
  write_all(outside / "secret.qorv", "");
  fs::create_directory(local / "sub");
  // spare is a link to outside from the start, so one swap turns sub into that link and the next
  // swap turns it back.
  fs::create_directory_symlink(outside, local / "spare");
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    while (!stop) {
      // renameat2 with RENAME_EXCHANGE swaps the two names atomically, so at every moment one is
      // the real folder and the other the link to outside.
      ASSERT_EQ(::renameat2(AT_FDCWD, (local / "sub").c_str(), AT_FDCWD, (local / "spare").c_str(),
                            RENAME_EXCHANGE),
                0);
    }
  });
  auto& app = fixture.app();
  const Json args = {{"paths", {(local / "sub").string()}}, {"onEvent", "__CHANNEL__:7"}};
  int started = 0, refused = 0;
  // Runs until 40 watches started or 4000 were refused; a refusal is the scope check finding the
  // link.
  while (started < 40 && refused < 4000) {
    const auto rid = fixture.call("watch", args);
    if (!rid.ok) {
      EXPECT_EQ(rid.value, "forbidden path: " + (local / "sub").string());
      ++refused;
      continue;
    }
    ++started;
    // A change in the folder outside, then the watch's descriptor fired: a watch that had opened
    // the link would send its event now.
    write_all(outside / "secret.qorv", "changed");
    app.port_.fire_readable(app.port_.watches.begin()->second.first);
    // unwatch sends an end marker with no content, which the check below passes over.
    fixture.call("unwatch", {{"rid", rid.value}});
  }
  stop = true;
  swapper.join();
  // All 40 must start, so that the refusals cannot hide the case under test.
  EXPECT_EQ(started, 40) << refused << " refused";
  // Only messages with content are events, and any of them here came from the folder outside.
  for (const auto& sent : app.sent) {
    if (sent.message) ADD_FAILURE() << "an event of the folder outside: " << *sent.message;
  }
}

}  // namespace
