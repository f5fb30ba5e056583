// The notification service over the fake port: a desktop that always allows
// notifications and offers nothing beyond showing them.
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "shell/services/notification/notification_service.hpp"

namespace {

using shell::Json;
using testing_support::call;
using testing_support::FakeApp;

// Each test gets a new FakeApp with only this service added, so the port's record of notifications
// starts empty.
struct NotificationService : ::testing::Test {
  FakeApp app;
  void SetUp() override { app.add(shell::notification_service()); }
};

TEST_F(NotificationService, ShowsTheTitleAndBodyAndAnswersAtOnce) {
  // The icon is accepted but not recorded, because the port stores only a title and a body per
  // notification.
  const auto shown = call(app, "notification", "notify",
                          {{"options",
                            {{"title", "Brevindel Connector"},
                             {"body", "A new update is available. Please update now."},
                             {"icon", "ignored.png"}}}});
  EXPECT_TRUE(shown.ok);
  EXPECT_TRUE(shown.value.is_null());
  // A notification with only a title is recorded with an empty body.
  const auto only_title = call(app, "notification", "notify", {{"options", {{"title", "T"}}}});
  EXPECT_TRUE(only_title.ok);
  using Note = std::pair<std::string, std::string>;
  // The port records each shown notification as a (title, body) pair, in call order.
  EXPECT_EQ(
      app.port_.notifications,
      (std::vector<Note>{{"Brevindel Connector", "A new update is available. Please update now."},
                         {"T", ""}}));
}

TEST_F(NotificationService, EveryCommandAnswersWithoutTheFeaturesOfOtherDesktops) {
  struct Case {
    const char* command;
    bool ok;
    Json answer;
  };
  // Permission queries answer "granted" (or true). Listing commands answer empty arrays, and the
  // other supported commands answer null. show and batch are refused as unsupported, while an
  // unknown command like vibrate gets a different, not-found message.
  const Case cases[] = {
      {"is_permission_granted", true, true},
      {"request_permission", true, "granted"},
      {"permission_state", true, "granted"},
      {"check_permissions", true, "granted"},
      {"get_active", true, Json::array()},
      {"get_pending", true, Json::array()},
      {"list_channels", true, Json::array()},
      {"cancel", true, nullptr},
      {"remove_active", true, nullptr},
      {"create_channel", true, nullptr},
      {"delete_channel", true, nullptr},
      {"register_action_types", true, nullptr},
      {"register_listener", true, nullptr},
      {"show", false, "plugin:notification|show is not supported on this desktop"},
      {"batch", false, "plugin:notification|batch is not supported on this desktop"},
      {"vibrate", false, "Command plugin:notification|vibrate not found"},
  };
  for (const auto& c : cases) {
    // Every command is called with no arguments.
    const auto answer = call(app, "notification", c.command);
    EXPECT_EQ(answer.ok, c.ok) << c.command;
    EXPECT_EQ(answer.value, c.answer) << c.command;
  }
  // None of these commands reaches the port, not even those that answer ok.
  EXPECT_TRUE(app.port_.notifications.empty());
}

TEST_F(NotificationService, RefusesANotificationWithoutATextTitle) {
  // Each pair is a malformed argument set and its exact refusal: no options, options that are not
  // a map, no title, and a body that is not a string.
  const std::pair<Json, const char*> cases[] = {
      {Json::object(),
       "invalid args `options` for command `notify`: command notify missing required key "
       "options"},
      {{{"options", "Hello"}},
       "invalid args `options` for command `notify`: invalid type: string \"Hello\", expected a "
       "map"},
      {{{"options", {{"body", "b"}}}},
       "invalid args `options` for command `notify`: missing field `title`"},
      {{{"options", {{"title", "t"}, {"body", 5}}}},
       "invalid args `options` for command `notify`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const auto& [args, error] : cases) {
    const auto answer = call(app, "notification", "notify", args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, error);
  }
  // Refused requests never reach the port.
  EXPECT_TRUE(app.port_.notifications.empty());
}

}  // namespace
