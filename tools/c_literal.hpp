#pragma once

#include <cctype>
#include <cstdio>
#include <string>

// Any bytes as a C++ string literal, split into lines; the compiler reads
// these far faster than brace lists of numbers.
inline std::string c_literal(const std::string& bytes) {
  std::string out = "\"";
  std::size_t line = 0;
  bool last_was_hex = false;
  for (unsigned char c : bytes) {
    if (line >= 96) {
      out += "\"\n    \"";
      line = 0;
      last_was_hex = false;
    }
    const bool printable = c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?';
    // A hex escape swallows following hex digits, so a digit after one is escaped too.
    if (printable && !(last_was_hex && std::isxdigit(c))) {
      out += static_cast<char>(c);
      line += 1;
      last_was_hex = false;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
      line += 4;
      last_was_hex = true;
    }
  }
  return out + "\"";
}
