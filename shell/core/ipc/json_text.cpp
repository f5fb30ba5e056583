#include "shell/core/ipc/json_text.hpp"

#include "shell/core/os/utf8.hpp"

namespace shell {
namespace {

std::string string_literal_of_valid(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);  // room for the usual escapes
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

// The library's replacement of ill-formed bytes takes the same maximal
// subsequences as utf8_with_replacements; the unit tests hold the two to it.
std::string json_text(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string json_string_literal(std::string_view text) {
  if (is_valid_utf8(text)) return string_literal_of_valid(text);
  return string_literal_of_valid(utf8_with_replacements(text));
}

}  // namespace shell
