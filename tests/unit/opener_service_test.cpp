// The opener over the fake port, with the program's own opener scope.
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "program/compiled_context.hpp"
#include "shell/services/opener/opener_service.hpp"

namespace {

using shell::Json;
using testing_support::FakeApp;
using testing_support::start_call;

struct OpenerService : ::testing::Test {
  FakeApp app;
  // The program's own app context, so the opener scope tested is the one the program ships.
  shell::AppContext context = connector::build_app_context();

  void SetUp() override { app.add(shell::opener_service()); }
  // Every call carries the "opener" service scope from that context. at() throws if the context
  // has none.
  std::shared_ptr<testing_support::Answer> open(const std::string& url) {
    shell::CallScope scope;
    scope.service = &context.permissions.service_scopes.at("opener");
    return start_call(app, "opener", "open_url", {{"url", url}}, scope);
  }
};

TEST_F(OpenerService, OpensWhatTheScopeAdmitsAsParsed) {
  // Each pair is a URL as given and as the port receives it. The URL is parsed and normalised
  // first: the host is lowercased, and a bare authority gains a "/" path.
  const std::pair<const char*, const char*> cases[] = {
      {"https://Example.com/help?q=1", "https://example.com/help?q=1"},
      {"http://192.168.0.2:8000", "http://192.168.0.2:8000/"},
      {"mailto:ops@example.com", "mailto:ops@example.com"},
      {"tel:+15550100", "tel:+15550100"},
  };
  for (const auto& [given, opened] : cases) {
    const auto answer = open(given);
    EXPECT_TRUE(answer->ok) << given;
    EXPECT_TRUE(answer->value.is_null());
    // Checks the port's latest opened entry, since every case appends to the same record.
    EXPECT_EQ(app.port_.opened.back(), opened);
  }
}

TEST_F(OpenerService, RefusesEverythingElseBeforeTheDesktopSeesIt) {
  // Each URL is refused with a message that echoes it unchanged, including the empty string.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share",
                          "/usr/bin/xterm", "not a url", ""}) {
    const auto answer = open(url);
    EXPECT_FALSE(answer->ok) << url;
    EXPECT_EQ(answer->value, std::string("Not allowed to open url ") + url);
  }
  // No refused URL reached the port.
  EXPECT_TRUE(app.port_.opened.empty());
}

TEST_F(OpenerService, PassesOnTheDesktopsFailure) {
  // Makes the port's open fail. The service answers with the port's message unchanged.
  app.port_.open_result = shell::fail("No application is registered as handling this file");
  const auto answer = open("https://example.com/");
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "No application is registered as handling this file");
}

TEST_F(OpenerService, RevealsAnItemThatExists) {
  // No scope is passed for reveal. "/usr" is assumed to exist on the machine running the test.
  EXPECT_TRUE(start_call(app, "opener", "reveal_item_in_dir", {{"path", "/usr"}})->ok);
  EXPECT_EQ(app.port_.revealed, std::vector<std::string>{"/usr"});

  // A missing path is refused with the operating-system error text. It is not handed to the port,
  // so the revealed list stays at one entry.
  const auto missing = start_call(app, "opener", "reveal_item_in_dir", {{"path", "/no/such"}});
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(missing->value, "No such file or directory (os error 2)");
  EXPECT_EQ(app.port_.revealed.size(), 1u);
}

}  // namespace
