// A call's arguments decode or are refused with the channel's text, never
// anything else, and the text can be sent back to the page as JSON.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/json_read.hpp"
#include "shell/core/os/utf8.hpp"

namespace {

template <class T>
void check(const shell::Result<T>& decoded, std::string_view key) {
  if (decoded) return;
  const std::string& text = decoded.error().message;
  FUZZ_CHECK(
      text.starts_with("invalid args `" + std::string(key) + "` for command `write_file`: "));
  FUZZ_CHECK(shell::is_valid_utf8(text));
  (void)shell::Json(text).dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto args = shell::read_json(text);
  if (!args) return 0;
  const shell::InvokeBody body = std::move(*args);
  const shell::CallArgs call(body, "write_file");
  for (const char* key : {"path", "contents", "options", "rid"}) {
    check(call.string(key), key);
    check(call.optional_string(key), key);
    check(call.strings(key), key);
    check(call.u32(key), key);
  }
  // Whatever was read can be written back.
  (void)std::get<shell::Json>(body).dump();
  return 0;
}
