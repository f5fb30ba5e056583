// A call from the page, as a request body or as a message: its arguments
// decode or are refused with the channel's text, a message without the key
// is dropped, and every text can go back to the page as JSON.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/json_read.hpp"
#include "shell/core/ipc/page_message.hpp"
#include "shell/core/os/utf8.hpp"

namespace {

// The command every decoded call is checked under; each refusal text must name it.
constexpr std::string_view kCommand = "write_file";
// A page message has to carry this key to be accepted rather than dropped.
constexpr std::string_view kKey = "k";

// Any text bound for the page must be valid UTF-8 and must also go through a JSON dump.
void check_text(const std::string& text) {
  FUZZ_CHECK(shell::is_valid_utf8(text));
  (void)shell::Json(text).dump();
}

template <class T>
void check(const shell::Result<T>& decoded, std::string_view key) {
  // Success needs no check. A refusal must start with the fixed prefix, for example "invalid args
  // `path` for command `write_file`: ".
  if (decoded) return;
  const std::string& text = decoded.error().message;
  FUZZ_CHECK(text.starts_with("invalid args `" + std::string(key) + "` for command `" +
                              std::string(kCommand) + "`: "));
  check_text(text);
}

void decode_arguments(const shell::CallPayload& body) {
  const shell::CallArgs call(body, kCommand);
  // Each key goes through every accessor, so the same value is tried as a string, borrowed string,
  // optional, list, u32 and path.
  for (const char* key : {"path", "contents", "options", "rid"}) {
    check(call.string(key), key);
    check(call.string_at(key), key);
    check(call.optional_string(key), key);
    check(call.strings(key), key);
    check(call.u32(key), key);
    const auto path = call.path(key);
    check(path, key);
    // A path that decodes never carries an embedded NUL.
    if (path) FUZZ_CHECK(path.value().find('\0') == std::string::npos);
  }
  if (const auto* json = std::get_if<shell::Json>(&body)) (void)json->dump();
}

bool holds_key(std::string_view text) {
  const auto json = shell::read_json(text);
  if (!json || !json->is_object()) return false;
  // True only when the text is a JSON object whose "key" member is the string kKey.
  const auto it = json->find("key");
  return it != json->end() && it->is_string() && it->get<std::string>() == kKey;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte.
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The first byte picks the channel (even for a request body, odd for a page message) and the
  // rest is the text; for example, 0x03 then "x" feeds "x" as a message.
  if (data[0] % 2 == 0) {
    auto body = shell::read_call_body(kCommand, std::string(text));
    if (!body) {
      // A body that fails to read may only ever give this one fixed text.
      FUZZ_CHECK(body.error().message == "the arguments of write_file are not valid JSON");
      return 0;
    }
    decode_arguments(body.value());
    return 0;
  }
  const auto message = shell::read_page_message(std::string(text), kKey);
  // monostate means the message was dropped; a message that was not dropped must have carried
  // kKey.
  if (std::holds_alternative<std::monostate>(message)) return 0;
  FUZZ_CHECK(holds_key(text));
  if (const auto* refusal = std::get_if<shell::MessageRefusal>(&message)) {
    check_text(refusal->text);
  } else {
    const auto& call = std::get<shell::MessageCall>(message);
    check_text(call.command);
    decode_arguments(call.body);
  }
  return 0;
}
