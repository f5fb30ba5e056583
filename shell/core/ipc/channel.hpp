#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/ipc/channel_sink.hpp"
#include "shell/core/ipc/json.hpp"
#include "shell/core/ipc/page_call.hpp"

namespace shell {

// Where a native command sends its messages to a page callback, in order. A
// page channel travels among a call's arguments as its reference: the
// protocol's channel reference prefix followed by its id.
class Channel {
 public:
  // The channel that a call argument names, or nothing when it names none.
  static std::optional<Channel> from_argument(ChannelMessageSink& sink, const Json& argument,
                                              std::string window_label);

  std::uint32_t id() const { return id_; }
  // Any thread. Messages reach the page's handler in the order of sending.
  // taken, when given, runs on the loop thread once the page has the message,
  // so that a sender of much can keep pace with the page rather than pile
  // its messages up.
  void send(ReplyPayload message, std::function<void()> taken = {}) const;
  // The end marker: nothing is sent after it.
  void close() const;

 private:
  Channel(ChannelMessageSink& sink, std::uint32_t id, std::string window_label);
  ChannelMessageSink* sink_;
  std::uint32_t id_;
  std::string window_label_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_index_;
};

// A channel message as the page's channel callback receives it, for the
// window's page: a script that calls the callback with the message written
// in (bytes as an ArrayBuffer decoded from Base64), or, for a large message,
// one that first collects it with the bridge-internal fetch under fetch_id.
std::string channel_message_script(std::uint32_t channel, std::uint64_t index,
                                   const std::optional<ReplyPayload>& message,
                                   std::uint64_t fetch_id);

// Whether a message is handed over by fetch rather than inside the script.
bool channel_message_is_large(const ReplyPayload& message);

}  // namespace shell
