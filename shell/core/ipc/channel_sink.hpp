#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/core/ipc/page_call.hpp"

namespace shell {

// All that a Channel needs of the running application: somewhere to hand its
// messages to the page of a window.
class ChannelMessageSink {
 public:
  // Hands one message of a page channel (nothing: its end marker) to the
  // page of that window; taken, if any, runs once the page has it. Any
  // thread.
  virtual void deliver_channel_message(const std::string& window_label, std::uint32_t channel,
                                       std::uint64_t index, std::optional<ReplyPayload> message,
                                       std::function<void()> taken) = 0;

 protected:
  ~ChannelMessageSink() = default;
};

}  // namespace shell
