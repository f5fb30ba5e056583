// The dialog service over the fake port: the page's options reach the
// platform's dialogs, picks join the file system's run-time scope, and a
// dialog that waits for the operator holds up no other call.
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "shell/services/dialog/dialog_service.hpp"
#include "shell/services/fs/file_system_service.hpp"
#include "temp_folder.hpp"

namespace {

using shell::Json;
using testing_support::call;
using testing_support::FakeApp;
using testing_support::start_call;
using testing_support::TempFolder;

// The options with which the page picks the show file.
const Json kShowFilePick = {{"options",
                             {{"directory", false},
                              {"multiple", false},
                              {"filters", {{{"name", "QORV"}, {"extensions", {"qorv"}}}}},
                              {"title", "Select QORV project file"}}}};

struct DialogService : ::testing::Test {
  FakeApp app;
  TempFolder folder;
  std::string show = (folder / "main.qorv").string();

  void SetUp() override {
    app.with_identity().add(shell::dialog_service()).add(shell::file_system_service());
    testing_support::write_all(show, "{}");
  }
  bool page_may_read(const std::string& path) {
    return call(app, "fs", "exists", {{"path", path}}).ok;
  }
};

TEST_F(DialogService, APickedShowFileIsAnsweredAndAllowedToThePage) {
  EXPECT_FALSE(page_may_read(show)) << "outside every scope before the pick";
  app.port_.path_script = {show};

  const auto picked = call(app, "dialog", "open", kShowFilePick);
  EXPECT_TRUE(picked.ok);
  EXPECT_EQ(picked.value, show);
  ASSERT_EQ(app.port_.file_dialogs.size(), 1u);
  const auto& asked = app.port_.file_dialogs[0];
  EXPECT_EQ(asked.kind, "open");
  EXPECT_EQ(asked.options.title, "Select QORV project file");
  ASSERT_EQ(asked.options.filters.size(), 1u);
  EXPECT_EQ(asked.options.filters[0].name, "QORV");
  EXPECT_EQ(asked.options.filters[0].extensions, std::vector<std::string>{"qorv"});
  EXPECT_TRUE(page_may_read(show));
  EXPECT_FALSE(page_may_read((folder / "other.qorv").string())) << "the one file, not its folder";
}

TEST_F(DialogService, ACancelledPickAnswersNullAndAllowsNothing) {
  app.port_.path_script = {std::nullopt};
  const auto cancelled = call(app, "dialog", "open", kShowFilePick);
  EXPECT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
  EXPECT_FALSE(page_may_read(show));
}

TEST_F(DialogService, ASaveDialogsPickIsAllowedToo) {
  const std::string target = (folder / "export.qorv").string();
  app.port_.path_script = {target};
  const auto saved =
      call(app, "dialog", "save", {{"options", {{"defaultPath", target}, {"title", "Save"}}}});
  EXPECT_EQ(saved.value, target);
  EXPECT_EQ(app.port_.file_dialogs.at(0).kind, "save");
  EXPECT_EQ(app.port_.file_dialogs.at(0).options.default_path, target);
  EXPECT_TRUE(page_may_read(target));
}

TEST_F(DialogService, AWaitingDialogHoldsUpNoOtherCall) {
  const auto pick = start_call(app, "dialog", "open", kShowFilePick);
  EXPECT_FALSE(pick->settled);
  app.port_.choice_script = {true};
  EXPECT_EQ(call(app, "dialog", "confirm", {{"message", "Sure?"}}).value, true);
  EXPECT_TRUE(call(app, "fs", "exists", {{"path", "/"}}).settled);
  EXPECT_FALSE(pick->settled);

  ASSERT_EQ(app.port_.waiting_paths.size(), 1u);
  app.port_.waiting_paths[0](show);
  EXPECT_TRUE(pick->settled);
  EXPECT_EQ(pick->value, show);
}

TEST_F(DialogService, MessageAskAndConfirmAnswerTheOperatorsChoice) {
  struct Case {
    const char* command;
    Json args;
    bool choice;
    shell::AnswerButtons buttons;
    shell::MessageSeverity kind;
    Json answer;
  };
  const Case cases[] = {
      {"message",
       {{"message", "Saved"}},
       true,
       shell::AnswerButtons::Ok,
       shell::MessageSeverity::Info,
       nullptr},
      {"ask",
       {{"message", "Sync?"}, {"title", "Sync"}, {"kind", "warning"}},
       false,
       shell::AnswerButtons::YesNo,
       shell::MessageSeverity::Warning,
       false},
      {"confirm",
       {{"message", "Delete?"}, {"kind", "error"}},
       true,
       shell::AnswerButtons::OkCancel,
       shell::MessageSeverity::Error,
       true},
  };
  for (const auto& c : cases) {
    app.port_.choice_script = {c.choice};
    const auto answer = call(app, "dialog", c.command, c.args);
    EXPECT_TRUE(answer.ok) << c.command;
    EXPECT_EQ(answer.value, c.answer) << c.command;
    const auto& shown = app.port_.message_dialogs.back();
    EXPECT_EQ(shown.text, c.args["message"]);
    EXPECT_EQ(shown.title,
              c.args.contains("title") ? std::optional<std::string>("Sync") : std::nullopt);
    EXPECT_EQ(shown.buttons, c.buttons) << c.command;
    EXPECT_EQ(shown.kind, c.kind) << c.command;
  }
}

TEST_F(DialogService, RefusesWhatItCannotShow) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"open",
       {{"options", {{"directory", true}}}},
       "invalid args `options` for command `open`: `directory` is not supported"},
      {"open",
       {{"options", {{"multiple", true}}}},
       "invalid args `options` for command `open`: `multiple` is not supported"},
      {"open",
       {{"options", {{"filters", {{{"name", "QORV"}}}}}}},
       "invalid args `options` for command `open`: invalid type: null, expected a sequence"},
      {"open", Json::object(),
       "invalid args `options` for command `open`: command open missing required key options"},
      {"message",
       {{"message", "x"}, {"kind", "question"}},
       "invalid args `kind` for command `message`: unknown variant `question`, expected one of "
       "`info`, `warning`, `error`"},
      {"confirm",
       {{"message", 3}},
       "invalid args `message` for command `confirm`: invalid type: integer `3`, expected a "
       "string"},
      {"pick_color", Json::object(), "Command plugin:dialog|pick_color not found"},
  };
  for (const auto& c : cases) {
    const auto answer = call(app, "dialog", c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.value, c.error);
  }
  EXPECT_TRUE(app.port_.file_dialogs.empty());
  EXPECT_TRUE(app.port_.message_dialogs.empty());
}

}  // namespace
