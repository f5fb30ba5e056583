// The compiled-in page permission set and the admission of page calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program/compiled_context.hpp"
#include "shell/core/acl/call_admission.hpp"

namespace {

using shell::CallSource;

// The context is built once, on first use, and all tests in this file share it. The reference
// stays valid because the static outlives every caller.
const shell::PermissionSet& built_set() {
  static const shell::AppContext context = connector::build_app_context();
  return context.permissions;
}

// Only remote_url is set. A default CallSource, as decide uses when given no source, is admitted
// by grants for window "main" with a local origin, so it stands for local content in the main
// window.
CallSource remote(std::string url) {
  CallSource source;
  source.remote_url = std::move(url);
  return source;
}

// The text of a refusal, or "admitted".
std::string decide(const shell::PermissionSet& set, std::string_view key,
                   const CallSource& source = {}) {
  // admit_call gives either a value or an error. Any refusal is turned into its message, so each
  // case compares a single string.
  auto admitted = shell::admit_call(set, source, key);
  return admitted ? "admitted" : admitted.error().message;
}

// Every one of the 159 keys has exactly one grant: local origin, window "main" only, no web view
// patterns. A key carries a scope id exactly when it starts with "plugin:http|".
TEST(PagePermissionSet, GrantsExactlyTheTableToWindowMainForLocalContentOnly) {
  const auto& set = built_set();
  EXPECT_EQ(set.granted_commands.size(), 159u);
  EXPECT_TRUE(set.refused_commands.empty());
  for (const auto& [key, grants] : set.granted_commands) {
    ASSERT_EQ(grants.size(), 1u) << key;
    const auto& grant = grants[0];
    EXPECT_TRUE(grant.page_origin.is_local()) << key;
    EXPECT_THAT(grant.window_patterns, ::testing::ElementsAre("main")) << key;
    EXPECT_TRUE(grant.webview_patterns.empty()) << key;
    EXPECT_EQ(grant.scope_id.has_value(), key.starts_with("plugin:http|")) << key;
  }
  // The service name is the text between the 7 characters of "plugin:" and the '|'. For
  // "plugin:fs|read_dir", find gives 9 and substr(7, 2) gives "fs". The counts below add up to
  // 159, so every key is a plugin key.
  std::map<std::string, int> per_service;
  for (const auto& [key, grants] : set.granted_commands) {
    per_service[key.substr(7, key.find('|') - 7)] += 1;
  }
  EXPECT_EQ(per_service, (std::map<std::string, int>{{"app", 4},
                                                     {"autostart", 3},
                                                     {"dialog", 5},
                                                     {"event", 4},
                                                     {"fs", 24},
                                                     {"http", 4},
                                                     {"image", 5},
                                                     {"menu", 22},
                                                     {"notification", 16},
                                                     {"opener", 2},
                                                     {"path", 8},
                                                     {"process", 2},
                                                     {"resources", 1},
                                                     {"store", 14},
                                                     {"tray", 11},
                                                     {"updater", 4},
                                                     {"webview", 4},
                                                     {"window", 26}}));
}

TEST(PagePermissionSet, ScopesOfTheHttpCommandsTheFileSystemAndTheOpener) {
  const auto& set = built_set();
  // Each of the four http commands has its own scope id, from 1 to 4. Every scope then allows the
  // same three URL patterns and denies none.
  const std::map<std::string, shell::ScopeId> http_ids = {{"plugin:http|fetch", 1},
                                                          {"plugin:http|fetch_cancel", 2},
                                                          {"plugin:http|fetch_read_body", 3},
                                                          {"plugin:http|fetch_send", 4}};
  for (const auto& [key, id] : http_ids) {
    EXPECT_EQ(set.granted_commands.at(key)[0].scope_id, id) << key;
  }
  ASSERT_EQ(set.scopes_by_id.size(), 4u);
  const shell::Json allow = {{{"url", "http://*:8000"}},
                             {{"url", std::string("https://*.") + WEBAPP_DOMAIN}},
                             {{"url", std::string("https://") + RELEASE_HOST}}};
  for (const auto& [id, scope] : set.scopes_by_id) {
    EXPECT_EQ(shell::Json(scope.allow), allow) << id;
    EXPECT_TRUE(scope.deny.empty());
  }
  // Service-wide scopes exist only for fs and opener. fs reaches $APPLOCALDATA and everything
  // below it, and opener only the four URL schemes listed.
  ASSERT_EQ(set.service_scopes.size(), 2u);
  EXPECT_EQ(shell::Json(set.service_scopes.at("fs").allow),
            (shell::Json{{{"path", "$APPLOCALDATA"}}, {{"path", "$APPLOCALDATA/**"}}}));
  EXPECT_EQ(shell::Json(set.service_scopes.at("opener").allow),
            (shell::Json{{{"url", "mailto:*"}},
                         {{"url", "tel:*"}},
                         {{"url", "http://*"}},
                         {{"url", "https://*"}}}));
}

// Because no manifest is the program's own, its own commands are not looked up in the table.
// CallAdmission relies on this when it admits "read_file" without any entry.
TEST(PagePermissionSet, NineteenManifestsNoneOfThemTheProgramsOwn) {
  EXPECT_EQ(built_set().manifest_keys.size(), 19u);
  EXPECT_FALSE(built_set().has_app_manifest());
}

// Keys are matched by exact text, so a change of case, a stray space, a missing command part or an
// unknown service are all refused. Own commands and collect_message pass with no entry.
TEST(CallAdmission, TheBuiltSetAdmitsAndRefusesByExactKey) {
  const auto& set = built_set();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plugin:fs|read_text_file", "admitted"},
      {"plugin:path|resolve_directory", "admitted"},
      {"plugin:window|internal_toggle_maximize", "admitted"},
      // left out of services that are otherwise granted
      {"plugin:fs|size", "Command plugin:fs|size not allowed by ACL"},
      {"plugin:opener|open_path", "Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:window|close", "Command plugin:window|close not allowed by ACL"},
      {"plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|start_dragging", "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:app|app_hide", "Command plugin:app|app_hide not allowed by ACL"},
      {"plugin:webview|create_webview_window",
       "Command plugin:webview|create_webview_window not allowed by ACL"},
      // keys match exactly
      {"plugin:fs|Read_Text_File", "Command plugin:fs|Read_Text_File not allowed by ACL"},
      {"plugin:FS|read_text_file", "Command plugin:FS|read_text_file not allowed by ACL"},
      {"plugin:fs|read_text_file ", "Command plugin:fs|read_text_file  not allowed by ACL"},
      {"plugin: fs|read_text_file", "Command plugin: fs|read_text_file not allowed by ACL"},
      {"plugin:fs", "Command plugin:fs not allowed by ACL"},
      // a prefix that names no service
      {"plugin:shell|execute", "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:persisted-scope|load", "Command plugin:persisted-scope|load not allowed by ACL"},
      // the program's own commands and the channel collection need no entry
      {"read_file", "admitted"},
      {"Read_File", "admitted"},  // the command handler answers "not found"
      {"plugin:connector-bridge|collect_message", "admitted"},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(decide(set, key), expected) << key;
}

// Remote content is refused even for own commands. A local page in another window is refused a
// plugin command granted only to "main", yet is still admitted for an own command.
TEST(CallAdmission, RemoteContentAndOtherWindowsAreRefused) {
  const auto& set = built_set();
  const auto page = remote("https://brevindelworks.com/");
  EXPECT_EQ(decide(set, "plugin:fs|read_text_file", page),
            "Command plugin:fs|read_text_file not allowed by ACL");
  for (const char* own : {"read_file", "write_file", "install_plugin"}) {
    EXPECT_EQ(decide(set, own, page), "Command " + std::string(own) + " not allowed by ACL");
  }
  CallSource other_window;
  other_window.window_label = other_window.webview_label = "second";
  EXPECT_EQ(decide(set, "plugin:fs|read_text_file", other_window),
            "Command plugin:fs|read_text_file not allowed by ACL");
  EXPECT_EQ(decide(set, "read_file", other_window), "admitted");
}

// The scopes come back as pointers into the set, compared by address, so the set must outlive the
// admitted call. fetch_send carries scope 4 and no service scope, while read_dir carries no
// command scope but the fs service scope.
TEST(CallAdmission, AnAdmittedCallCarriesItsCommandAndServiceScopes) {
  const auto& set = built_set();
  auto fetch = shell::admit_call(set, {}, "plugin:http|fetch_send");
  ASSERT_TRUE(fetch);
  ASSERT_EQ(fetch.value().command.size(), 1u);
  EXPECT_EQ(fetch.value().command[0], &set.scopes_by_id.at(4));
  EXPECT_EQ(fetch.value().service, nullptr);

  auto read = shell::admit_call(set, {}, "plugin:fs|read_dir");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read.value().command.empty());
  EXPECT_EQ(read.value().service, &set.service_scopes.at("fs"));
}

TEST(CallAdmission, RefusalsWinAndPatternsDecide) {
  shell::PermissionSet set;
  // The fields, in order, are origin patterns, window patterns, web view patterns and scope id, as
  // read back in the built-set test.
  shell::CommandGrant main_window{{}, {"main"}, {}, {}};
  shell::CommandGrant any_web_view{{}, {}, {"view-*"}, {}};
  shell::CommandGrant remote_site{{"https://*.example.org"}, {"main"}, {}, {}};
  set.granted_commands["plugin:a|x"] = {main_window};
  set.granted_commands["plugin:a|y"] = {any_web_view};
  set.granted_commands["plugin:a|z"] = {remote_site};
  // The refusal uses the same grant as the one granted for x, and the refusal wins.
  set.refused_commands["plugin:a|x"] = {main_window};

  CallSource view;
  view.window_label = "other";
  view.webview_label = "view-2";
  EXPECT_EQ(decide(set, "plugin:a|x"), "Command plugin:a|x not allowed by ACL");
  // "view-2" matches "view-*" even though the window is "other". A default source has no such web
  // view, so the next call is refused.
  EXPECT_EQ(decide(set, "plugin:a|y", view), "admitted");
  EXPECT_EQ(decide(set, "plugin:a|y"), "Command plugin:a|y not allowed by ACL");
  EXPECT_EQ(decide(set, "plugin:a|z", remote("https://docs.example.org/page")), "admitted");
  EXPECT_EQ(decide(set, "plugin:a|z", remote("https://example.org/")),
            "Command plugin:a|z not allowed by ACL");
  EXPECT_EQ(decide(set, "plugin:a|z"), "Command plugin:a|z not allowed by ACL");

  // With a manifest of the program's own, its commands are looked up too.
  set.manifest_keys = {shell::kAppManifestKey};
  // With the program's own manifest listed, own commands need entries too. "read_file" is granted
  // here, while "write_file" has no entry and is refused.
  set.granted_commands["read_file"] = {main_window};
  EXPECT_EQ(decide(set, "read_file"), "admitted");
  EXPECT_EQ(decide(set, "write_file"), "Command write_file not allowed by ACL");
}

}  // namespace
