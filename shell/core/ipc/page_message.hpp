#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "shell/core/ipc/page_call.hpp"
#include "shell/core/result.hpp"

namespace shell {

// A call as it arrived on the web view's message channel, ready to be handed
// to the runtime.
struct MessageCall {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::map<std::string, std::string> headers;
  CallPayload body;
};

// A call of the program's own page that cannot be carried out: the page's
// error callback gets the text.
struct MessageRefusal {
  std::uint32_t error = 0;
  std::string text;
};

// What to do with one text posted on the message channel: nothing (not a
// call, or not from the holder of call_key: such a sender is neither answered
// nor allowed to run a callback of the page), a call, or a refusal.
using PageMessage = std::variant<std::monostate, MessageCall, MessageRefusal>;
PageMessage read_page_message(std::string text, std::string_view call_key);

// The arguments of a call that came as a request body of JSON text (an empty
// body is the empty object), read by read_page_json. (A raw byte body is the
// call's bytes as they are.)
// Refuses text that is not JSON, or nests too deeply, as invalid arguments.
Result<CallPayload> read_call_body(std::string_view command, std::string body);

}  // namespace shell
