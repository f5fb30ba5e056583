// Base folders on Linux by the XDG conventions, and the file-system path scope over them.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "fake_app.hpp"
#include "shell/core/acl/path_scope.hpp"
#include "shell/core/os/base_folders.hpp"

namespace {

using shell::BaseFolder;
using testing_support::ScopedEnv;

const std::string kId = "com.brevindelworks.qorv.installer.app";

shell::Identity identity() {
  shell::Identity id;
  id.identifier = kId;
  return id;
}

std::string resolved(BaseFolder folder) {
  auto path = shell::resolve_base_folder(folder, identity());
  return path ? path.value() : "error: " + path.error().message;
}

TEST(BaseFolders, FollowTheXdgVariables) {
  ScopedEnv data("XDG_DATA_HOME", "/x/data"), config("XDG_CONFIG_HOME", "/x/config"),
      cache("XDG_CACHE_HOME", "/x/cache"), bin("XDG_BIN_HOME", "/x/bin"),
      runtime("XDG_RUNTIME_DIR", "/run/user/7"), tmp("TMPDIR", "/x/tmp"), home("HOME", "/home/op");
  const std::vector<std::pair<BaseFolder, std::string>> cases = {
      {BaseFolder::AppData, "/x/data/" + kId},
      {BaseFolder::AppLocalData, "/x/data/" + kId},
      {BaseFolder::AppConfig, "/x/config/" + kId},
      {BaseFolder::AppCache, "/x/cache/" + kId},
      {BaseFolder::AppLog, "/x/data/" + kId + "/logs"},
      {BaseFolder::Data, "/x/data"},
      {BaseFolder::LocalData, "/x/data"},
      {BaseFolder::Config, "/x/config"},
      {BaseFolder::Cache, "/x/cache"},
      {BaseFolder::Font, "/x/data/fonts"},
      {BaseFolder::Executable, "/x/bin"},
      {BaseFolder::Runtime, "/run/user/7"},
      {BaseFolder::Temp, "/x/tmp"},
      {BaseFolder::Home, "/home/op"},
  };
  for (const auto& [folder, path] : cases) {
    EXPECT_EQ(resolved(folder), path) << shell::base_folder_name(folder);
  }
}

TEST(BaseFolders, FallBackToTheHomeFolderAndIgnoreRelativeValues) {
  ScopedEnv data("XDG_DATA_HOME", std::nullopt), config("XDG_CONFIG_HOME", "relative/config"),
      cache("XDG_CACHE_HOME", ""), bin("XDG_BIN_HOME", std::nullopt),
      runtime("XDG_RUNTIME_DIR", std::nullopt), tmp("TMPDIR", std::nullopt),
      home("HOME", "/home/op");
  EXPECT_EQ(resolved(BaseFolder::AppData), "/home/op/.local/share/" + kId);
  EXPECT_EQ(resolved(BaseFolder::AppConfig), "/home/op/.config/" + kId);
  EXPECT_EQ(resolved(BaseFolder::AppCache), "/home/op/.cache/" + kId);
  EXPECT_EQ(resolved(BaseFolder::Executable), "/home/op/.local/bin");
  EXPECT_EQ(resolved(BaseFolder::Temp), "/tmp");
  EXPECT_EQ(resolved(BaseFolder::Runtime),
            "error: cannot resolve the base folder Runtime: XDG_RUNTIME_DIR is not set");
  EXPECT_FALSE(shell::base_folder_from_number(0));
  EXPECT_FALSE(shell::base_folder_from_number(24));
  EXPECT_EQ(shell::base_folder_from_number(15), BaseFolder::AppLocalData);
}

TEST(BaseFolders, ResolvingCreatesNothing) {
  const auto root = std::filesystem::temp_directory_path() / "base-folders-untouched";
  std::filesystem::remove_all(root);
  ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  EXPECT_EQ(resolved(BaseFolder::AppLog), (root / "data").string() + "/" + kId + "/logs");
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(PathScope, AdmitsTheLocalDataFolderAndEverythingBelowOnly) {
  ScopedEnv data("XDG_DATA_HOME", "/home/op/.local/share");
  shell::PermissionScope scope;
  scope.allow = {{{"path", "$APPLOCALDATA"}}, {{"path", "$APPLOCALDATA/**"}}};
  const std::string app = "/home/op/.local/share/" + kId;
  const std::vector<std::pair<std::string, bool>> cases = {
      {app, true},
      {app + "/", true},
      {app + "/backups", true},
      {app + "/backups/show-2024-05-01-10-00-00.qorv", true},
      {app + "/a/b/c/d/.hidden", true},
      {app + "//backups/./x", true},
      {"/home/op/.local/share", false},
      {app + "2/backups", false},
      {app + "/../other", false},
      {app + "/backups/../../" + kId + "-evil/x", false},
      {app + "/backups/../../../../../etc/passwd", false},
      // The system would read /etc/passwd: a path ends at its first NUL.
      {std::string("/etc/passwd\0/../..", 18) + app + "/x", false},
      {app + std::string("/backups\0", 9), false},
      {"/home/op/shows/show.qorv", false},
      {"backups", false},
      {"", false},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(shell::path_scope_allows(scope, path, identity()), expected) << path;
  }
}

TEST(PathScope, GlobCharactersInTheRealFolderAreLiteralAndDenyWins) {
  ScopedEnv data("XDG_DATA_HOME", "/home/o[p]*/share");
  shell::PermissionScope scope;
  scope.allow = {{{"path", "$APPLOCALDATA/**"}}, {{"path", "/shows/*.qorv"}}};
  EXPECT_TRUE(shell::path_scope_allows(scope, "/home/o[p]*/share/" + kId + "/x", identity()));
  EXPECT_FALSE(shell::path_scope_allows(scope, "/home/op/share/" + kId + "/x", identity()));
  EXPECT_FALSE(shell::path_scope_allows(scope, "/home/o[p]x/share/" + kId + "/x", identity()));
  EXPECT_TRUE(shell::path_scope_allows(scope, "/shows/show.qorv", identity()));
  EXPECT_FALSE(shell::path_scope_allows(scope, "/shows/sub/show.qorv", identity()));

  scope.deny = {{{"path", "/shows/secret.qorv"}}};
  EXPECT_FALSE(shell::path_scope_allows(scope, "/shows/secret.qorv", identity()));
  EXPECT_TRUE(shell::path_scope_allows(scope, "/shows/show.qorv", identity()));
  scope.deny = {{{"path", "$NOSUCHFOLDER/x"}}};
  EXPECT_FALSE(shell::path_scope_allows(scope, "/shows/show.qorv", identity()));

  scope = {};
  scope.allow = {{{"path", shell::escape_path_glob("/picked/[draft] show?.qorv")}}};
  EXPECT_TRUE(shell::path_scope_allows(scope, "/picked/[draft] show?.qorv", identity()));
  EXPECT_FALSE(shell::path_scope_allows(scope, "/picked/d show1.qorv", identity()));
  EXPECT_EQ(shell::forbidden_path("/x").message, "forbidden path: /x");
}

TEST(PathScope, GlobsMatchWithinComponentsAsShellPatternsDo) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"/s/*.qorv", "/s/a.qorv", true},
      {"/s/*.qorv", "/s/.qorv", true},
      {"/s/*a*b*c", "/s/xaxbxbxc", true},
      {"/s/*a*b*c", "/s/xaxbxbx", false},
      {"/s/?", "/s/ab", false},
      {"/s/[!a]x", "/s/bx", true},
      {"/s/[^a]x", "/s/ax", false},
      {"/s/[]a]", "/s/]", true},
      {"/s/[a-c][[:digit:]]", "/s/b7", true},
      {"/s/[a-c][[:digit:]]", "/s/d7", false},
      {"/s/[\\]]", "/s/]", true},
      {"/s/[ab", "/s/[ab", true},
      {"/s/\\*", "/s/x", false},
      {"/s/**/x", "/s/x", true},
      {"/s/**/x", "/s/a/b/x", true},
      {"/s/**/x/**", "/s/a/x", true},
      {"/s/**/x", "/s/a/x/b", false},
      {"/s/a*/**/b?", "/s/ab/c/bd", true},
  };
  for (const auto& [glob, path, expected] : cases) {
    shell::PermissionScope scope;
    scope.allow = {{{"path", glob}}};
    EXPECT_EQ(shell::path_scope_allows(scope, path, identity()), expected) << glob << " " << path;
  }
}

// Many "**" and "*" against a long path that almost matches: a matcher that
// tries every split takes longer than any test may wait.
TEST(PathScope, ManyWildcardsAgainstALongPath) {
  shell::PermissionScope scope;
  scope.allow = {{{"path", "/**/a*/**/a*/**/a*/**/a*/**/a*/**/a*a*a*a*a*a*b/**/x"}}};
  std::string path;
  for (int i = 0; i < 400; ++i) path += "/" + std::string(200, 'a');
  EXPECT_FALSE(shell::path_scope_allows(scope, path + "/y", identity()));
  EXPECT_TRUE(shell::path_scope_allows(scope, path + "/aaaaaab/x", identity()));
}

}  // namespace
