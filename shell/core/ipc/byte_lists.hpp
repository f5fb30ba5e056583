#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/core/ipc/json.hpp"

namespace shell {

// The page sends a file's content or a request body as a JSON array of byte
// values. From this many elements on, such a list is read straight into bytes
// and held as one binary value: a JSON value per byte costs some forty times
// the byte, and a show of 20 MiB would not fit.
inline constexpr std::size_t kByteListFrom = 1024;

// The long byte lists of one JSON text, keyed by the position of each list's
// opening bracket among all the brackets that open an array in the text.
using ByteLists = std::map<std::size_t, std::vector<std::uint8_t>>;

// Takes every array of at least kByteListFrom byte values (unsigned integers
// up to 255) out of text: its values go into the answer and only its brackets
// stay, the rest of the text moved up to them, so that the text keeps its
// shape and its verdict as JSON while the reader has tens of MiB less to
// read. Any text is scanned; what is not JSON stays what it was.
ByteLists take_byte_lists(std::string& text);

// value with every binary value written out as an array of its byte values
// again, for a value that is kept or sent on as the page gave it.
Json byte_lists_as_arrays(Json value);

}  // namespace shell
