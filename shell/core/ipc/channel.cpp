#include "shell/core/ipc/channel.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>

#include "shell/core/ipc/json_text.hpp"
#include "shell/core/ipc/page_callback.hpp"
#include "shell/core/ipc/protocol.hpp"

namespace shell {
namespace {

// Beyond this a JSON message is not written into a script; the page fetches it.
constexpr std::size_t kInlineLimit = 8 * 1024;
// Bytes up to this size are written into the script as Base64, which the
// engine decodes natively: one evaluation costs the page far less than a
// request on the page's scheme, whose body reaches the page in small reads.
constexpr std::size_t kInlineBytesLimit = 4 << 20;

// The bytes as an expression for an ArrayBuffer of them, encoded straight
// into the script: a piece is a MiB, and copies of it add up.
void append_bytes_expression(std::string& script, const Bytes& bytes) {
  constexpr std::string_view open = "Uint8Array.fromBase64(\"";
  constexpr std::string_view close = "\").buffer";
  const std::size_t at = script.size();
  script.resize(at + open.size() + (bytes.size() / 3 + 1) * 4 + 4 + close.size());
  char* out = std::copy(open.begin(), open.end(), script.data() + at);
  gint state = 0;
  gint save = 0;
  out += g_base64_encode_step(bytes.data(), bytes.size(), FALSE, out, &state, &save);
  out += g_base64_encode_close(FALSE, out, &state, &save);
  out = std::copy(close.begin(), close.end(), out);
  script.resize(static_cast<std::size_t>(out - script.data()));
}

}  // namespace

Channel::Channel(ChannelMessageSink& sink, std::uint32_t id, std::string window_label)
    : sink_(&sink),
      id_(id),
      window_label_(std::move(window_label)),
      next_index_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

std::optional<Channel> Channel::from_argument(ChannelMessageSink& sink, const Json& argument,
                                              std::string window_label) {
  if (!argument.is_string()) return std::nullopt;
  const std::string_view reference = argument.get_ref<const std::string&>();
  if (!reference.starts_with(protocol::channel_reference_prefix)) return std::nullopt;
  const std::string_view digits = reference.substr(protocol::channel_reference_prefix.size());
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return Channel(sink, id, std::move(window_label));
}

void Channel::send(ReplyPayload message, std::function<void()> taken) const {
  sink_->deliver_channel_message(window_label_, id_, next_index_->fetch_add(1), std::move(message),
                                 std::move(taken));
}

void Channel::close() const {
  sink_->deliver_channel_message(window_label_, id_, next_index_->fetch_add(1), std::nullopt, {});
}

bool channel_message_is_large(const ReplyPayload& message) {
  const Json* json = std::get_if<Json>(&message);
  if (!json) return std::get<Bytes>(message).size() > kInlineBytesLimit;
  if (json->is_string()) return json->get_ref<const std::string&>().size() > kInlineLimit;
  return (json->is_object() || json->is_array()) && json_text(*json).size() > kInlineLimit;
}

std::string channel_message_script(std::uint32_t channel, std::uint64_t index,
                                   const std::optional<ReplyPayload>& message,
                                   std::uint64_t fetch_id) {
  const std::string callback = page_callback(channel);
  const std::string at = "{index: " + std::to_string(index);
  if (!message) return callback + "?.(" + at + ", end: true})";
  if (const Bytes* bytes = std::get_if<Bytes>(&*message);
      bytes && !channel_message_is_large(*message)) {
    std::string script = callback + "?.(" + at + ", message: ";
    append_bytes_expression(script, *bytes);
    script += "})";
    return script;
  }
  if (!channel_message_is_large(*message)) {
    return callback + "?.(" + at + ", message: " + json_text(std::get<Json>(*message)) + "})";
  }
  return "window." + std::string(protocol::bridge_object) + ".invoke(" +
         json_string_literal(protocol::channel_fetch_command) + ", null, {headers: {" +
         json_string_literal(protocol::channel_id_header) + ": \"" + std::to_string(fetch_id) +
         "\"}}).then((message) => " + callback + "?.(" + at + ", message}))";
}

}  // namespace shell
