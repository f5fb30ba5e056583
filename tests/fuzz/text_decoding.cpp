// Decoded text is always valid UTF-8, whatever the bytes and the charset.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "shell/core/os/utf8.hpp"
#include "shell/net/text_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the charset the answer names.
  static const std::array<std::optional<std::string>, 12> kCharsets = {
      std::nullopt, "utf-8", "latin1",    "utf-16le", "utf-16be",    "utf-16",
      "utf-32",     "ucs-4", "shift_jis", "gb18030",  "iso-2022-jp", "no-such-charset"};
  const auto& charset = kCharsets[data[0] % kCharsets.size()];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const shell::Bytes body(data + 1, data + size);
  FUZZ_CHECK(shell::is_valid_utf8(shell::decode_body_text(body, charset)));

  const std::string replaced = shell::utf8_with_replacements(bytes);
  FUZZ_CHECK(shell::is_valid_utf8(replaced));
  FUZZ_CHECK((replaced == bytes) == shell::is_valid_utf8(bytes));
  FUZZ_CHECK(shell::utf8_with_replacements(replaced) == replaced);
  return 0;
}
