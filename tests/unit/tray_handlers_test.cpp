// The program's tray: set-up in its ten steps, the menu and icon rules, and hiding on close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include "fake_app.hpp"
#include "program/tray.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Appends "verb label" to a log shared by reference, so calls on several windows and the app's
// exits land in one ordered journal; the log must outlive the window.
class FakeWindow : public shell::Window {
 public:
  FakeWindow(std::string label, std::vector<std::string>& log)
      : label_(std::move(label)), log_(log) {}
  const std::string& label() const override { return label_; }
  void show() override { log_.push_back("show " + label_); }
  void hide() override { log_.push_back("hide " + label_); }
  void unminimize() override { log_.push_back("unminimize " + label_); }
  void set_focus() override { log_.push_back("focus " + label_); }

 private:
  std::string label_;
  std::vector<std::string>& log_;
};

// Records window operations, exits and the tray steps in one journal; a step
// named in failing_step answers an error.
class FakeApp : public testing_support::FakeApp {
 public:
  FakeApp() {
    // Eight bytes for a 2 by 1 icon, four bytes per pixel; the set-up test expects exactly these
    // bytes and this width in the built tray image.
    static const std::uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    context_.default_window_icon = {pixels, 2, 1};
  }

  const shell::AppContext& context() const override { return context_; }
  shell::Window* window_get(std::string_view label) override {
    // Only the label "main" resolves, and only while has_main_window is set, which lets cases
    // check that showing does nothing without a window.
    return has_main_window && label == "main" ? &main_window : nullptr;
  }
  void exit(int code) override { journal.push_back("exit " + std::to_string(code)); }
  shell::Service* service(std::string_view) override { return nullptr; }
  shell::ResourceTable& resources() override { return resources_; }
  // Runs the task at once, so work the handlers post has already happened when a test checks the
  // journal.
  void post(std::function<void()> task) override { task(); }
  const std::string& executable_path() const override { return path_; }

  shell::Result<shell::MenuItem> menu_item_new(std::string id, std::string text, bool enabled,
                                               std::optional<std::string> accelerator) override {
    // The step is journaled before the failure check, so a failing step still counts in the number
    // of steps taken.
    journal.push_back("menu_item_new " + id + " " + text + (enabled ? " enabled" : "") +
                      (accelerator ? " " + *accelerator : ""));
    // failing_step is matched against "menu_item_new " plus the id, so each of the two items can
    // be failed on its own.
    if (failing_step == "menu_item_new " + id) return shell::fail("no item " + id);
    return App::menu_item_new(id, text, enabled, accelerator);
  }
  shell::Result<shell::Menu> menu_new(std::vector<shell::MenuItem> items) override {
    std::string line = "menu_new";
    for (const auto& item : items) line += " " + item.id.value;
    journal.push_back(line);
    if (failing_step == "menu_new") return shell::fail("no menu");
    return App::menu_new(std::move(items));
  }
  shell::TrayIconDescription tray_builder_new() override {
    journal.push_back("tray_builder_new");
    return App::tray_builder_new();
  }
  void tray_set_icon(shell::TrayIconDescription& tray, const shell::Icon& icon) override {
    journal.push_back("tray_set_icon");
    App::tray_set_icon(tray, icon);
  }
  void tray_set_tooltip(shell::TrayIconDescription& tray, std::string tooltip) override {
    journal.push_back("tray_set_tooltip " + tooltip);
    App::tray_set_tooltip(tray, std::move(tooltip));
  }
  void tray_set_menu(shell::TrayIconDescription& tray, shell::Menu menu) override {
    journal.push_back("tray_set_menu");
    App::tray_set_menu(tray, std::move(menu));
  }
  // Does not call the App implementation: it only journals and keeps the description in built, so
  // tests can inspect its image, tooltip, menu and handlers; on the failing path built stays
  // empty.
  shell::Result<void> tray_build(shell::TrayIconDescription tray) override {
    journal.push_back("tray_build");
    if (failing_step == "tray_build") return shell::fail("no tray host");
    built = std::move(tray);
    return {};
  }

  std::vector<std::string> journal;
  bool has_main_window = true;
  std::string failing_step;
  std::optional<shell::TrayIconDescription> built;
  // Declared after journal, because members are constructed in declaration order and the window
  // binds a reference to the journal.
  FakeWindow main_window{"main", journal};

 private:
  shell::AppContext context_;
  shell::ResourceTable resources_;
  std::string path_;
};

TEST(SetupTray, BuildsTheIconInItsTenSteps) {
  FakeApp app;
  ASSERT_TRUE(connector::setup_tray(app));
  // The expected journal fixes the order: both items enabled with no accelerator, then the menu
  // listing their ids show and quit, then the builder, icon, tooltip, menu and the build.
  EXPECT_THAT(
      app.journal,
      ElementsAre("menu_item_new show Show enabled", "menu_item_new quit Quit enabled",
                  "menu_new show quit", "tray_builder_new", "tray_set_icon",
                  "tray_set_tooltip Brevindel QORV Connector", "tray_set_menu", "tray_build"));
  const auto& tray = *app.built;
  ASSERT_TRUE(tray.image);
  EXPECT_THAT(tray.image->rgba, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_EQ(tray.image->width, 2u);
  EXPECT_EQ(tray.tooltip, "Brevindel QORV Connector");
  ASSERT_TRUE(tray.menu);
  ASSERT_EQ(tray.menu->items.size(), 2u);
  EXPECT_EQ(tray.menu->items[0].text, "Show");
  EXPECT_EQ(tray.menu->items[1].text, "Quit");
  EXPECT_FALSE(tray.menu_on_left_click);

  // The handlers attached are the program's own.
  app.journal.clear();
  testing::internal::CaptureStdout();
  // A quit choice prints a line and exits with 0; the fake exit only journals, so the icon handler
  // below still runs.
  tray.menu_handler(app, {{"quit"}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "quit menu item was clicked\n");
  shell::TrayIcon icon(app, tray.id);
  // A left button Down click on the tray's own id shows the main window, journaled as unminimize,
  // show and focus in that order.
  tray.icon_handler(icon, {shell::TrayPointerGesture::Click,
                           tray.id,
                           {},
                           {},
                           shell::PointerButton::Left,
                           shell::ButtonPhase::Down});
  EXPECT_THAT(app.journal, ElementsAre("exit 0", "unminimize main", "show main", "focus main"));
}

// steps_taken is the journal length at the failure: a failing menu_new leaves the two item entries
// plus its own, giving 3, and tray_build is the eighth and last entry; built stays empty in every
// case.
TEST(SetupTray, EndsWithTheErrorOfTheFirstFailingStep) {
  const struct {
    const char* step;
    const char* error;
    std::size_t steps_taken;
  } cases[] = {
      {"menu_item_new show", "no item show", 1},
      {"menu_item_new quit", "no item quit", 2},
      {"menu_new", "no menu", 3},
      {"tray_build", "no tray host", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    FakeApp app;
    app.failing_step = c.step;
    const auto result = connector::setup_tray(app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(app.journal.size(), c.steps_taken);
    EXPECT_FALSE(app.built);
  }
}

// Every action targets icon "1" at position (10, 20) inside a 24 by 24 rectangle; button and phase
// stay empty for gestures such as Enter and Move.
shell::TrayPointerAction pointer(shell::TrayPointerGesture kind,
                                 std::optional<shell::PointerButton> button = std::nullopt,
                                 std::optional<shell::ButtonPhase> state = std::nullopt) {
  return {kind, "1", {10, 20}, {0, 0, 24, 24}, button, state};
}

// Only the "show" id and a left button press show the window; release, double click, other buttons
// and hover gestures do nothing. Ids compare case-sensitively, so "Quit" is unknown, and an
// unknown id is printed as MenuId("...") with its quote and line break escaped: a"b, newline, c
// prints as "a\"b\nc".
TEST(TrayRules, MenuChoicesAndPointerEvents) {
  using enum shell::TrayPointerGesture;
  using enum shell::PointerButton;
  using enum shell::ButtonPhase;
  const std::vector<std::string> shows = {"unminimize main", "show main", "focus main"};
  const struct {
    const char* name;
    // The variant lets menu choices and pointer actions share one table of cases.
    std::variant<shell::MenuChoice, shell::TrayPointerAction> event;
    bool main_window;
    std::vector<std::string> journal;
    std::string printed;
  } cases[] = {
      {"Show", shell::MenuChoice{{"show"}}, true, shows, ""},
      {"Show without a window", shell::MenuChoice{{"show"}}, false, {}, ""},
      {"Quit", shell::MenuChoice{{"quit"}}, true, {"exit 0"}, "quit menu item was clicked\n"},
      {"unknown id",
       shell::MenuChoice{{"foo"}},
       true,
       {},
       "menu item MenuId(\"foo\") not handled\n"},
      {"ids compare exactly",
       shell::MenuChoice{{"Quit"}},
       true,
       {},
       "menu item MenuId(\"Quit\") not handled\n"},
      {"id with a quote and a line break",
       shell::MenuChoice{{"a\"b\nc"}},
       true,
       {},
       "menu item MenuId(\"a\\\"b\\nc\") not handled\n"},
      {"left press", pointer(Click, Left, Down), true, shows, ""},
      {"left press without a window", pointer(Click, Left, Down), false, {}, ""},
      {"left release", pointer(Click, Left, Up), true, {}, ""},
      {"left double click", pointer(DoubleClick, Left), true, {}, ""},
      {"right press", pointer(Click, Right, Down), true, {}, ""},
      {"middle press", pointer(Click, Middle, Down), true, {}, ""},
      {"enter", pointer(Enter), true, {}, ""},
      {"move", pointer(Move), true, {}, ""},
      {"leave", pointer(Leave), true, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app;
    app.has_main_window = c.main_window;
    testing::internal::CaptureStdout();
    if (const auto* menu = std::get_if<shell::MenuChoice>(&c.event)) {
      connector::handle_tray_menu_event(app, *menu);
    } else {
      // The icon gets id "1", the same id pointer() puts in each action.
      shell::TrayIcon icon(app, "1");
      connector::handle_tray_icon_event(icon, std::get<shell::TrayPointerAction>(c.event));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(app.journal, c.journal);
  }
}

// hide_on_close hides whichever window is asked to close and prevents the close; every other kind,
// Closed included, neither hides nor prevents.
TEST(HideOnClose, EveryCloseRequestHidesAndIsPrevented) {
  FakeApp app;
  // The second window logs into the app's journal, so the hides of both windows are checked in
  // order.
  FakeWindow other("settings", app.journal);
  for (shell::Window* window :
       {static_cast<shell::Window*>(&app.main_window), static_cast<shell::Window*>(&other)}) {
    shell::WindowEvent close(shell::WindowEventKind::AskedToClose);
    connector::hide_on_close(*window, close);
    EXPECT_TRUE(close.close_prevented());
  }
  EXPECT_THAT(app.journal, ElementsAre("hide main", "hide settings"));

  app.journal.clear();
  using enum shell::WindowEventKind;
  for (auto kind : {GainedFocus, LostFocus, Moved, Resized, Closed}) {
    shell::WindowEvent event(kind);
    connector::hide_on_close(app.main_window, event);
    EXPECT_FALSE(event.close_prevented());
  }
  EXPECT_THAT(app.journal, IsEmpty());
}

}  // namespace
