#include "shell/core/app/call_lanes.hpp"

namespace shell {

std::string CallLanes::lane_of(std::string_view command) {
  if (command.starts_with("plugin:")) return std::string(command.substr(0, command.find('|')));
  return std::string(command);
}

CallLanes::Ticket CallLanes::arrive(std::string_view command) {
  std::string lane = lane_of(command);
  const std::uint64_t place = lanes_[lane].arrived++;
  return Ticket{std::move(lane), place};
}

void CallLanes::ready(const Ticket& ticket, std::function<void()> hand_over) {
  const auto found = lanes_.find(ticket.lane);
  if (found == lanes_.end()) return;
  Lane& lane = found->second;
  lane.waiting.emplace(ticket.place, std::move(hand_over));
  // A hand-over may reach back into the lanes (an answer that comes at once
  // and a next call): each is taken out of the lane before it runs.
  while (!lane.waiting.empty() && lane.waiting.begin()->first == lane.handed_on) {
    auto next = std::move(lane.waiting.begin()->second);
    lane.waiting.erase(lane.waiting.begin());
    ++lane.handed_on;
    next();
  }
}

}  // namespace shell
