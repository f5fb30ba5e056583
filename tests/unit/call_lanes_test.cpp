// The order in which calls are handed on while their bodies take their time.
#include "shell/core/app/call_lanes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CallLanes, EachLaneKeepsItsOrderAndNoLaneWaitsForAnother) {
  shell::CallLanes lanes;
  std::vector<std::string> handed_on;
  auto hand_over = [&](std::string name) { return [&, name] { handed_on.push_back(name); }; };

  // A store's large set, then its save, then calls of other lanes.
  const auto set = lanes.arrive("plugin:store|set");
  const auto save = lanes.arrive("plugin:store|save");
  const auto basename = lanes.arrive("plugin:path|basename");
  const auto write = lanes.arrive("write_file");
  const auto read = lanes.arrive("read_file");
  // The small calls are ready first; the save waits for the set.
  lanes.ready(save, hand_over("save"));
  lanes.ready(read, hand_over("read_file"));
  lanes.ready(basename, hand_over("basename"));
  EXPECT_EQ(handed_on, (std::vector<std::string>{"read_file", "basename"}));
  lanes.ready(set, hand_over("set"));
  lanes.ready(write, hand_over("write_file"));
  EXPECT_EQ(handed_on,
            (std::vector<std::string>{"read_file", "basename", "set", "save", "write_file"}));
}

TEST(CallLanes, AHandOverThatSendsTheNextCallKeepsTheOrder) {
  shell::CallLanes lanes;
  std::vector<int> handed_on;
  const auto first = lanes.arrive("plugin:store|load");
  const auto second = lanes.arrive("plugin:store|get");
  lanes.ready(second, [&] { handed_on.push_back(2); });
  lanes.ready(first, [&] {
    handed_on.push_back(1);
    // An answer that comes at once, and the page's next call right after.
    const auto third = lanes.arrive("plugin:store|set");
    lanes.ready(third, [&] { handed_on.push_back(3); });
  });
  EXPECT_EQ(handed_on, (std::vector<int>{1, 2, 3}));
}

TEST(CallLanes, AServiceIsOneLaneAndEachOwnCommandIsOne) {
  EXPECT_EQ(shell::CallLanes::lane_of("plugin:store|set"), "plugin:store");
  EXPECT_EQ(shell::CallLanes::lane_of("plugin:store"), "plugin:store");
  EXPECT_EQ(shell::CallLanes::lane_of("read_file"), "read_file");
}

}  // namespace
