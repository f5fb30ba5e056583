// The scripts that services place in the page: one each, with the bridge's
// names written in, calling the service's own commands.
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "shell/services/dialog/dialog_service.hpp"
#include "shell/services/notification/notification_service.hpp"
#include "shell/services/opener/opener_service.hpp"

namespace {

// For each of three services, runs setup against a fresh FakeApp and checks four things: exactly
// one page script was placed, it names every listed command, no @@PROTOCOL@@ placeholder is left
// in it, and it names __connectorBridge as the bridge object.
TEST(ServicePageScripts, EachServicePlacesOneScriptCallingItsCommands) {
  struct Case {
    std::unique_ptr<shell::Service> service;
    std::vector<const char*> commands;
  };
  Case cases[] = {
      {shell::notification_service(),
       {"plugin:notification|notify", "plugin:notification|request_permission"}},
      {shell::dialog_service(), {"plugin:dialog|message", "plugin:dialog|confirm"}},
      {shell::opener_service(), {"plugin:opener|open_url"}},
  };
  for (auto& c : cases) {
    // A new app per case, so a script placed by one service's setup cannot count toward the next
    // service's single-script check.
    testing_support::FakeApp app;
    ASSERT_TRUE(c.service->setup(app, nullptr)) << c.service->name();
    ASSERT_EQ(app.page_scripts_.size(), 1u) << c.service->name();
    const std::string& script = app.page_scripts_[0];
    for (const char* command : c.commands) {
      EXPECT_NE(script.find(command), std::string::npos) << command;
    }
    EXPECT_EQ(script.find("@@PROTOCOL@@"), std::string::npos) << c.service->name();
    EXPECT_NE(script.find("\"bridge_object\":\"__connectorBridge\""), std::string::npos);
  }
}

}  // namespace
