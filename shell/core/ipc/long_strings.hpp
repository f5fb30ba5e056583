#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace shell {

// The page sends a whole show file as one JSON string, its quotes and line
// breaks escaped. From this many characters between the quotes on, such a
// string is decoded apart in one pass: the general JSON readers take several
// times as long over text with an escape every few characters.
inline constexpr std::size_t kLongStringFrom = 64 * 1024;

// The long string values of one JSON text, decoded, keyed by the position of
// each among all the string values of the text (object member names are not
// values and are not counted).
using LongStrings = std::map<std::size_t, std::string>;

// A JSON text with its long strings taken out: each left as an empty string.
struct WithoutLongStrings {
  std::string text;
  LongStrings strings;
};

// Takes every string value of at least kLongStringFrom characters out of
// text, decoded where it stands: the longest keeps text's own buffer, so a
// show file of tens of MiB is neither copied nor given new memory. Nothing
// when one of them is no JSON string (a control character, a bad escape, a
// lone surrogate, bytes that are no UTF-8): JSON refuses the whole text then.
// Any text is scanned; one that is not JSON stays not JSON.
std::optional<WithoutLongStrings> take_long_strings(std::string text);

}  // namespace shell
