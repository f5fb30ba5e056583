/*
 * Turns one text posted on the web view's message channel into a call, a refusal or nothing, and
 * reads request bodies of JSON text into call arguments. read_page_message checks the key before
 * anything else, then needs both callback ids before it can refuse anything. Only after that does
 * it fill a MessageCall from cmd, options.headers and payload.
 */
#include "shell/core/ipc/page_message.hpp"

#include <limits>
#include <optional>

#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/json_read.hpp"

namespace shell {
namespace {

// Nothing when the member is missing, is not an unsigned integer, or is too big for 32 bits:
// 4294967296 is refused rather than cut down to 0.
std::optional<std::uint32_t> callback_id(const Json& message, std::string_view name) {
  const auto it = message.find(name);
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto id = it->get<std::uint64_t>();
  if (id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

std::string not_valid(std::string_view command) {
  return "the arguments of " + std::string(command) + " are not valid JSON";
}

}  // namespace

PageMessage read_page_message(std::string text, std::string_view call_key) {
  auto parsed = read_page_json(std::move(text));
  if (!parsed || !parsed->is_object()) return {};
  Json& message = *parsed;
  const auto key = message.find("key");
  if (key == message.end() || !key->is_string() || key->get_ref<const std::string&>() != call_key) {
    return {};
  }
  const auto callback = callback_id(message, "callback");
  const auto error = callback_id(message, "error");
  // Without both ids there is no callback to refuse through, so the message is dropped unanswered,
  // like one with the wrong key.
  if (!callback || !error) return {};
  const auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) {
    return MessageRefusal{*error, "the call names no command"};
  }

  MessageCall call;
  call.command = command->get<std::string>();
  call.callback = *callback;
  call.error = *error;
  if (const auto options = message.find("options");
      options != message.end() && options->is_object()) {
    if (const auto headers = options->find("headers");
        headers != options->end() && headers->is_object()) {
      // Header values that are not strings are skipped; they do not refuse the call.
      for (const auto& [name, value] : headers->items()) {
        if (value.is_string()) call.headers[name] = value.get<std::string>();
      }
    }
  }
  const auto payload = message.find("payload");
  // No payload means no arguments, the empty object, just as read_call_body reads an empty body.
  if (payload == message.end()) {
    call.body = Json::object();
  } else if (payload->is_array() || payload->is_binary()) {
    // Raw byte arguments travel on this channel as an array of byte values.
    auto bytes = byte_list(*payload);
    if (!bytes) return MessageRefusal{*error, not_valid(call.command)};
    call.body = std::move(bytes.value());
  } else {
    call.body = std::move(*payload);
  }
  return call;
}

Result<CallPayload> read_call_body(std::string_view command, std::string body) {
  if (body.empty()) return CallPayload(Json::object());
  auto args = read_page_json(std::move(body));
  if (!args) return fail(not_valid(command));
  return CallPayload(std::move(*args));
}

}  // namespace shell
