// The shell's tray: ids, descriptions, routing of pointer and menu events, and print_line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fake_app.hpp"
#include "shell/core/app/runtime.hpp"
#include "shell/core/os/print_line.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::ExitedWithCode;

// Fails with refusal while it is non-empty; otherwise records "id tooltip", with an empty tooltip
// when none was set.
class TrayBackend : public testing_support::FakePort {
 public:
  shell::Result<void> build_tray(const shell::TrayIconDescription& tray) override {
    if (!refusal.empty()) return shell::fail(refusal);
    shown.push_back(tray.id + " " + tray.tooltip.value_or(""));
    return {};
  }

  std::string refusal;
  std::vector<std::string> shown;
};

// Only the gesture kind and the id are set, which is all that routing by id needs.
shell::TrayPointerAction over(std::string id) {
  shell::TrayPointerAction event;
  event.kind = shell::TrayPointerGesture::Enter;
  event.id = std::move(id);
  return event;
}

// Ids are plain decimal text with no padding, so the tenth call gives "10".
TEST(TrayIconIds, DecimalTextCountingFromOne) {
  shell::TrayIdSequence counter;
  EXPECT_EQ(counter.next(), "1");
  EXPECT_EQ(counter.next(), "2");
  for (int i = 3; i < 10; ++i) counter.next();
  EXPECT_EQ(counter.next(), "10");

  // The process-wide counter hands every description the next id.
  TrayBackend backend;
  shell::Runtime runtime({}, {}, backend, {});
  // The runtime's counter is process-wide, so its absolute value depends on earlier tests; only
  // the step of one between two descriptions is checked.
  const auto first = std::stoull(runtime.tray_builder_new().id);
  EXPECT_EQ(runtime.tray_builder_new().id, std::to_string(first + 1));
}

// Pixels must number width times height times four: a 2 by 2 icon takes 16 bytes, and changing
// pixels[0] after the call shows the image holds a copy.
TEST(TrayDescription, IconIsCopiedOrLeftOutWhenItsPixelsDoNotFit) {
  TrayBackend backend;
  shell::Runtime runtime({}, {}, backend, {});
  std::vector<std::uint8_t> pixels(2 * 2 * 4, 9);
  auto tray = runtime.tray_builder_new();
  runtime.tray_set_icon(tray, {pixels, 2, 2});
  pixels[0] = 0;
  ASSERT_TRUE(tray.image);
  EXPECT_EQ(tray.image->rgba, std::vector<std::uint8_t>(16, 9));

  // 15 bytes for a 2 by 2 icon, or a 0 by 0 icon, clears an image already set instead of keeping
  // it.
  runtime.tray_set_icon(tray, {std::span(pixels).first(15), 2, 2});
  EXPECT_FALSE(tray.image);
  runtime.tray_set_icon(tray, {{}, 0, 0});
  EXPECT_FALSE(tray.image);
}

TEST(TrayDescription, MenuItemsTakeNoAccelerator) {
  TrayBackend backend;
  shell::Runtime runtime({}, {}, backend, {});
  const auto item = runtime.menu_item_new("save", "Save", true, "Ctrl+S");
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().message, "tray menu items take no accelerator");
}

// A pointer event reaches only the tray whose id matches and is dropped for an unknown id, while a
// menu choice reaches every built tray in build order.
TEST(TrayRouting, PointerEventsByIdAndMenuChoicesToEveryTray) {
  TrayBackend backend;
  shell::Runtime runtime({}, {}, backend, {});
  std::vector<std::string> seen;
  auto build = [&](std::string tooltip) {
    auto tray = runtime.tray_builder_new();
    runtime.tray_set_tooltip(tray, tooltip);
    // tooltip is captured by value because build's parameter ends when build returns; seen and
    // runtime outlive every delivery.
    tray.icon_handler = [&seen, tooltip, &runtime](shell::TrayIcon& icon,
                                                   const shell::TrayPointerAction& event) {
      EXPECT_EQ(&icon.app(), &runtime);
      EXPECT_EQ(icon.id(), event.id);
      seen.push_back(tooltip + " icon");
    };
    tray.menu_handler = [&seen, tooltip](shell::App&, const shell::MenuChoice& event) {
      seen.push_back(tooltip + " menu " + event.id.value);
    };
    const auto id = tray.id;
    EXPECT_TRUE(runtime.tray_build(std::move(tray)));
    return id;
  };
  const auto a = build("a");
  const auto b = build("b");
  EXPECT_THAT(backend.shown, ElementsAre(a + " a", b + " b"));

  runtime.deliver_tray_pointer(over(b));
  runtime.deliver_tray_pointer(over("no such icon"));
  runtime.deliver_menu_choice({{"show"}});
  EXPECT_THAT(seen, ElementsAre("b icon", "a menu show", "b menu show"));
}

// A refused build registers nothing, so its handler gets no events; the same description then
// builds once, and a second build of that id fails before reaching the backend, which shows it
// only once.
TEST(TrayRouting, RefusedIconGetsNoEventsAndAnIdIsBuiltOnce) {
  TrayBackend backend;
  shell::Runtime runtime({}, {}, backend, {});
  int events = 0;
  auto tray = runtime.tray_builder_new();
  tray.icon_handler = [&](shell::TrayIcon&, const shell::TrayPointerAction&) { ++events; };

  backend.refusal = "no tray host";
  const auto refused = runtime.tray_build(tray);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "no tray host");
  runtime.deliver_tray_pointer(over(tray.id));
  EXPECT_EQ(events, 0);

  backend.refusal.clear();
  ASSERT_TRUE(runtime.tray_build(tray));
  const auto again = runtime.tray_build(tray);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "tray icon " + tray.id + " is already built");
  EXPECT_EQ(backend.shown.size(), 1u);
  runtime.deliver_tray_pointer(over(tray.id));
  EXPECT_EQ(events, 1);
}

// Each block runs in a child process: writing to a pipe whose read end is closed, or to a closed
// stdout, must neither crash nor kill the child, which exit code 0 shows, including for a second
// line after the first failed.
TEST(PrintLineDeathTest, AGoneReaderOrAClosedStreamDropsTheLine) {
  EXPECT_EXIT(
      {
        int ends[2];
        if (pipe(ends) != 0) _exit(2);
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        shell::print_line("quit menu item was clicked");
        shell::print_line("a second line");
        _exit(0);
      },
      ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        close(STDOUT_FILENO);
        shell::print_line("quit menu item was clicked");
        _exit(0);
      },
      ExitedWithCode(0), "");
}

TEST(PrintLine, WritesOneLine) {
  testing::internal::CaptureStdout();
  shell::print_line("Wrote file to /tmp/a b");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Wrote file to /tmp/a b\n");
}

}  // namespace
