#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace shell {

// Hands the page's calls on once each is ready (its body read and decoded,
// which for a large call takes a while), in the order the page sent them
// within each lane: the calls of one service, or of one of the program's own
// commands. Within a lane the order is kept (a settings store set and then
// saved saves the new value); a large call holds up only its own lane, never
// the small calls of the others. Used on the loop thread only.
class CallLanes {
 public:
  struct Ticket {
    std::string lane;
    std::uint64_t place = 0;
  };

  // The lane of a command: "plugin:store" for "plugin:store|set", the
  // command itself for one of the program's own.
  static std::string lane_of(std::string_view command);

  // A call of command arrives: its place in its lane.
  Ticket arrive(std::string_view command);

  // The call of ticket is ready: hand_over runs now when every call before it
  // in its lane has been handed on, else right after the last of them.
  void ready(const Ticket& ticket, std::function<void()> hand_over);

 private:
  struct Lane {
    std::uint64_t arrived = 0;
    std::uint64_t handed_on = 0;
    std::map<std::uint64_t, std::function<void()>> waiting;
  };
  std::map<std::string, Lane, std::less<>> lanes_;
};

}  // namespace shell
