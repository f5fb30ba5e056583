// The shell's built-in "path" and "resources" services.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_app.hpp"
#include "shell/builtins/path/path_service.hpp"
#include "shell/builtins/resources/resources_service.hpp"

namespace {

using shell::Json;
using testing_support::Answer;
using testing_support::FakeApp;
using testing_support::ScopedEnv;

// One expected exchange with a service: the bare command name without the "plugin:" prefix, its
// arguments, whether the answer must be a success, and the value expected, which holds the error
// text when ok is false.
struct Case {
  std::string command;
  Json args;
  bool ok;
  Json answer;
};

class PathServiceTest : public ::testing::Test {
 protected:
  // The identifier is the last folder of every app data path expected below, so
  // "/home/op/.local/share" from XDG_DATA_HOME plus "com.example.app" gives
  // "/home/op/.local/share/com.example.app".
  PathServiceTest() { app.context_.config.identity.identifier = "com.example.app"; }

  // Builds the full key "plugin:" + service name + "|" + command, e.g. "plugin:path|extname". The
  // refusal "Command plugin:path|nothing not found" shows that this full key is what the caller
  // sees.
  Answer call(shell::Service& service, const std::string& command, Json args) {
    return testing_support::call_with(
        [&](shell::PageCall& page_call) { service.handle(app, command, page_call); },
        "plugin:" + service.name() + "|" + command, std::move(args));
  }

  // Each call must settle, whether it succeeds or fails. The dumped arguments label a failing
  // case, because several cases share one command.
  void check(shell::Service& service, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      const auto answer = call(service, c.command, c.args);
      EXPECT_TRUE(answer.settled);
      EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.args.dump();
      EXPECT_EQ(answer.value, c.answer) << c.command << " " << c.args.dump();
    }
  }

  FakeApp app;
  // The app data paths expected in BaseFoldersByNumber are built from this value, so it must stay
  // set while the fixture's tests run.
  ScopedEnv data{"XDG_DATA_HOME", "/home/op/.local/share"};
};

// Only the last dot counts, so "archive.tar.gz" gives "gz". A name that starts with its only dot,
// or the root, has no extension. basename drops ext only when the name ends with it, and a null
// ext counts as no ext.
TEST_F(PathServiceTest, FileNamesAndExtensions) {
  auto path = shell::path_service();
  check(*path,
        {
            {"extname", {{"path", "/shows/show.qorv"}}, true, "qorv"},
            {"extname", {{"path", "/shows/archive.tar.gz"}}, true, "gz"},
            {"extname", {{"path", "/shows/show"}}, false, "path does not have an extension"},
            {"extname", {{"path", "/shows/.hidden"}}, false, "path does not have an extension"},
            {"extname", {{"path", "/"}}, false, "path does not have an extension"},
            {"basename", {{"path", "/shows/show.qorv"}, {"ext", ".qorv"}}, true, "show"},
            {"basename", {{"path", "/shows/show.qorv"}, {"ext", ".txt"}}, true, "show.qorv"},
            {"basename", {{"path", "/shows/show.qorv"}}, true, "show.qorv"},
            {"basename", {{"path", "/shows/show.qorv"}, {"ext", nullptr}}, true, "show.qorv"},
            {"basename", {{"path", "/shows/"}}, true, "shows"},
            {"basename", {{"path", "/"}}, false, "path does not have a basename"},
            {"basename", {{"path", "/shows/.."}}, false, "path does not have a basename"},
            {"dirname", {{"path", "/shows/show.qorv"}}, true, "/shows"},
            {"dirname", {{"path", "/show.qorv"}}, true, "/"},
            {"dirname", {{"path", "show.qorv"}}, true, ""},
            {"dirname", {{"path", "/"}}, false, "path does not have a parent"},
        });
}

TEST_F(PathServiceTest, JoiningNormalisingAndResolving) {
  auto path = shell::path_service();
  // Read when the test runs, because resolve starts relative segments from the current directory:
  // "a", "../b" gives cwd + "/b". An absolute segment starts over, so "a", "/etc", "x/.." gives
  // "/etc".
  const auto cwd = std::filesystem::current_path().string();
  check(*path, {
                   {"join",
                    {{"paths", {"/data/app", "backups", "show-1.qorv"}}},
                    true,
                    "/data/app/backups/show-1.qorv"},
                   {"join", {{"paths", {"/data/app/", "backups"}}}, true, "/data/app/backups"},
                   {"join", {{"paths", Json::array()}}, true, ""},
                   {"normalize", {{"path", "/a//b/./c/../d/"}}, true, "/a/b/d"},
                   {"is_absolute", {{"path", "/a"}}, true, true},
                   {"is_absolute", {{"path", "a/b"}}, true, false},
                   {"resolve", {{"paths", {"a", "../b"}}}, true, cwd + "/b"},
                   {"resolve", {{"paths", {"a", "/etc", "x/.."}}}, true, "/etc"},
               });
}

// 15 gives the app data folder itself, 14 with a path joins it on, and 17 adds "/logs". 99 and -1
// are refused with the range 1 to 23, a string is refused by its type, and a missing key is named.
TEST_F(PathServiceTest, BaseFoldersByNumber) {
  auto path = shell::path_service();
  const std::string app_data = "/home/op/.local/share/com.example.app";
  check(*path,
        {
            {"resolve_directory", {{"directory", 15}}, true, app_data},
            {"resolve_directory",
             {{"directory", 14}, {"path", "settings.json"}},
             true,
             app_data + "/settings.json"},
            {"resolve_directory", {{"directory", 17}}, true, app_data + "/logs"},
            {"resolve_directory",
             {{"directory", 99}},
             false,
             "invalid args `directory` for command `resolve_directory`: invalid value: integer "
             "`99`, expected a base folder number from 1 to 23"},
            {"resolve_directory",
             {{"directory", -1}},
             false,
             "invalid args `directory` for command `resolve_directory`: invalid value: integer "
             "`-1`, expected a base folder number from 1 to 23"},
            {"resolve_directory",
             {{"directory", "15"}},
             false,
             "invalid args `directory` for command `resolve_directory`: invalid type: string "
             "\"15\", expected a base folder number"},
            {"resolve_directory", Json::object(), false,
             "invalid args `directory` for command `resolve_directory`: command "
             "resolve_directory missing required key directory"},
            {"join",
             {{"paths", {"a", 5}}},
             false,
             "invalid args `paths` for command `join`: invalid type: integer `5`, expected a "
             "string"},
            {"nothing", Json::object(), false, "Command plugin:path|nothing not found"},
        });
}

// The first close removes the entry; closing the same rid again is refused as invalid. A rid given
// as a string is refused because it must be a u32.
TEST_F(PathServiceTest, ResourcesCloseReleasesTheNativeObject) {
  struct Thing : shell::Resource {};
  const auto rid = app.resources().add(std::make_shared<Thing>());
  auto resources = shell::resources_service();
  check(*resources,
        {
            {"close", {{"rid", rid}}, true, nullptr},
            {"close", {{"rid", rid}}, false, "resource id " + std::to_string(rid) + " is invalid"},
            {"close",
             {{"rid", "1"}},
             false,
             "invalid args `rid` for command `close`: invalid type: string \"1\", expected u32"},
        });
  // After the successful close, the registry returns null for the rid.
  EXPECT_EQ(app.resources().get(rid), nullptr);
}

}  // namespace
