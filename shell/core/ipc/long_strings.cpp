#include "shell/core/ipc/long_strings.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/core/ipc/json_scan.hpp"

namespace shell {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits of a \u escape at `at`.
std::optional<std::uint32_t> code_unit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  std::uint32_t unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit << 4 | static_cast<std::uint32_t>(digit);
  }
  return unit;
}

char* put_utf8(char* to, std::uint32_t code_point) {
  auto byte = [](std::uint32_t value) {
    return static_cast<char>(static_cast<unsigned char>(value));
  };
  if (code_point < 0x80) {
    *to++ = byte(code_point);
  } else if (code_point < 0x800) {
    *to++ = byte(0xC0 | code_point >> 6);
    *to++ = byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *to++ = byte(0xE0 | code_point >> 12);
    *to++ = byte(0x80 | (code_point >> 6 & 0x3F));
    *to++ = byte(0x80 | (code_point & 0x3F));
  } else {
    *to++ = byte(0xF0 | code_point >> 18);
    *to++ = byte(0x80 | (code_point >> 12 & 0x3F));
    *to++ = byte(0x80 | (code_point >> 6 & 0x3F));
    *to++ = byte(0x80 | (code_point & 0x3F));
  }
  return to;
}

// Decodes the characters between a JSON string's quotes where they stand, at
// text[from, to): no escape makes more bytes than it takes. The length of the
// string they stand for; nothing where JSON refuses them.
std::optional<std::size_t> decode_in_place(std::string& text, std::size_t from, std::size_t to) {
  char* out = text.data() + from;
  const std::string_view in(text.data(), to);
  std::size_t at = from;
  while (at < to) {
    const char c = in[at];
    if (c != '\\') {
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      *out++ = c;
      ++at;
      continue;
    }
    if (at + 1 >= to) return std::nullopt;
    const char escaped = in[at + 1];
    at += 2;
    switch (escaped) {
      case '"':
      case '\\':
      case '/':
        *out++ = escaped;
        continue;
      case 'b':
        *out++ = '\b';
        continue;
      case 'f':
        *out++ = '\f';
        continue;
      case 'n':
        *out++ = '\n';
        continue;
      case 'r':
        *out++ = '\r';
        continue;
      case 't':
        *out++ = '\t';
        continue;
      case 'u':
        break;
      default:
        return std::nullopt;
    }
    auto unit = code_unit(in, at);
    if (!unit) return std::nullopt;
    at += 4;
    std::uint32_t code_point = *unit;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return std::nullopt;
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      // Only with its low half, which is an escape of its own.
      if (in.substr(at, 2) != "\\u") return std::nullopt;
      const auto low = code_unit(in, at + 2);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
      at += 6;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    out = put_utf8(out, code_point);
  }
  const std::size_t length = static_cast<std::size_t>(out - (text.data() + from));
  // Escapes make whole characters, so the bytes as they stood are valid UTF-8
  // exactly when the whole string is.
  if (!simdjson::validate_utf8(text.data() + from, length)) return std::nullopt;
  return length;
}

struct Found {
  std::size_t open;  // the opening quote
  std::size_t end;   // past the closing quote
  std::size_t ordinal;
  std::size_t length = 0;  // once decoded
};

std::vector<Found> long_string_values(std::span<const char> text) {
  std::vector<Found> found;
  std::size_t values = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const void* quote = std::memchr(text.data() + at, '"', text.size() - at);
    if (!quote) break;
    const auto open = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
    const std::size_t end = past_json_string(text, open);
    at = end;
    // A member's name is followed by a colon; everything else is a value.
    std::size_t next = end;
    while (next < text.size() && is_space(text[next])) ++next;
    if (next < text.size() && text[next] == ':') continue;
    const std::size_t ordinal = values++;
    // A string the text ends in has no closing quote, or one escaped, which
    // leaves a lone backslash that the decoding refuses.
    if (end - open >= kLongStringFrom + 2 && text[end - 1] == '"') {
      found.push_back({open, end, ordinal});
    }
  }
  return found;
}

}  // namespace

std::optional<WithoutLongStrings> take_long_strings(std::string text) {
  WithoutLongStrings taken;
  if (text.size() < kLongStringFrom) {
    taken.text = std::move(text);
    return taken;
  }
  std::vector<Found> found = long_string_values(text);
  if (found.empty()) {
    taken.text = std::move(text);
    return taken;
  }
  std::size_t longest = 0;
  std::size_t left = text.size();
  for (std::size_t i = 0; i < found.size(); ++i) {
    Found& string = found[i];
    const auto length = decode_in_place(text, string.open + 1, string.end - 1);
    if (!length) return std::nullopt;
    string.length = *length;
    left -= string.end - string.open - 2;
    if (string.length > found[longest].length) longest = i;
  }
  // What is left of the text is small: it is copied, every string but the
  // longest too, and the longest moved to the front of the buffer it is in.
  taken.text.reserve(left);
  std::size_t from = 0;
  for (const Found& string : found) {
    taken.text.append(text, from, string.open - from).append("\"\"");
    from = string.end;
    if (&string != &found[longest]) {
      taken.strings.emplace(string.ordinal, text.substr(string.open + 1, string.length));
    }
  }
  taken.text.append(text, from);
  const Found& kept = found[longest];
  std::memmove(text.data(), text.data() + kept.open + 1, kept.length);
  text.resize(kept.length);
  taken.strings.emplace(kept.ordinal, std::move(text));
  return taken;
}

}  // namespace shell
