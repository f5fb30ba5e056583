#include "shell/core/ipc/byte_lists.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "shell/core/ipc/json_scan.hpp"

namespace shell {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_space(std::span<const char> text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// The byte values of the array whose bracket opens at `open`, and where the
// array ends (past its closing bracket); nothing when the array holds any
// other value, or a number JSON would read otherwise (a sign, a fraction, an
// exponent, a leading zero).
std::optional<std::size_t> read_byte_list(std::span<const char> text, std::size_t open,
                                          std::vector<std::uint8_t>& into) {
  // How many values the list can hold, from its end, before any is read: the
  // bytes then never move as they come. Only digits, commas and spaces come
  // before the end of a byte list.
  std::size_t values = 1;
  for (std::size_t at = open + 1;; ++at) {
    if (at >= text.size()) return std::nullopt;
    const char c = text[at];
    if (c == ']') break;
    if (c == ',') {
      ++values;
    } else if (!is_digit(c) && !is_space(c)) {
      return std::nullopt;
    }
  }
  into.reserve(values);
  std::size_t at = skip_space(text, open + 1);
  if (at < text.size() && text[at] == ']') return std::nullopt;
  for (;;) {
    if (at >= text.size() || !is_digit(text[at])) return std::nullopt;
    unsigned value = static_cast<unsigned>(text[at] - '0');
    std::size_t digits = 1;
    for (++at; at < text.size() && is_digit(text[at]); ++at, ++digits) {
      if (value == 0 || digits == 3) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
    }
    if (value > 255) return std::nullopt;
    if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E')) {
      return std::nullopt;
    }
    into.push_back(static_cast<std::uint8_t>(value));
    at = skip_space(text, at);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == ']') return at + 1;
    if (text[at] != ',') return std::nullopt;
    at = skip_space(text, at + 1);
  }
}

}  // namespace

ByteLists take_byte_lists(std::string& text) {
  ByteLists lists;
  // The shortest list worth taking: its values and the commas between them.
  if (text.size() < 2 * kByteListFrom) return lists;
  std::size_t arrays = 0;
  std::size_t at = 0;
  // What is kept of the text is moved down to here as lists are taken out.
  std::size_t kept = 0;
  std::vector<std::uint8_t> bytes;
  const auto keep = [&](std::size_t from, std::size_t to) {
    if (kept != from) std::memmove(text.data() + kept, text.data() + from, to - from);
    kept += to - from;
  };
  std::size_t unkept = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      at = past_json_string(text, at);
      continue;
    }
    if (c != '[') {
      ++at;
      continue;
    }
    const std::size_t ordinal = arrays++;
    bytes.clear();
    const auto end = read_byte_list(text, at, bytes);
    if (!end || bytes.size() < kByteListFrom) {
      ++at;
      continue;
    }
    keep(unkept, at + 1);
    unkept = *end - 1;
    lists.emplace(ordinal, std::exchange(bytes, {}));
    at = *end;
  }
  keep(unkept, text.size());
  text.resize(kept);
  return lists;
}

Json byte_lists_as_arrays(Json value) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    return Json(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  if (value.is_structured()) {
    for (Json& item : value) item = byte_lists_as_arrays(std::move(item));
  }
  return value;
}

}  // namespace shell
