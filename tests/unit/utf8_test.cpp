#include "shell/core/os/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/core/ipc/json_text.hpp"
#include "shell/net/text_decoding.hpp"

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
  const char* what;
  std::string bytes;
  std::string text;
};

// One U+FFFD for each maximal ill-formed subsequence: the longest start of a
// sequence that could still have become valid, or else a single byte.
const Case kCases[] = {
    {"ASCII and NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"two, three and four bytes kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"highest code point kept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"beyond U+10FFFF after F4", "\xF4\x90\x80\x80", R + R + R + R},
    {"F5 to F7 lead bytes", "\xF5\x80\xF7\xBF\xBF\xBF", R + R + R + R + R + R},
    {"F8 to FF", "\xF8\xFE\xFF", R + R + R},
    {"overlong two bytes", "\xC0\xAF\xC1\xBF", R + R + R + R},
    {"overlong three bytes", "\xE0\x80\xAF", R + R + R},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", R + R + R + R},
    {"surrogate", "\xED\xA0\x80", R + R + R},
    {"stray continuation byte",
     "a\x80"
     "b",
     "a" + R + "b"},
    {"broken off before ASCII",
     "\xE2\x82"
     "A\xF0\x9F\x98"
     "B",
     R + "A" + R + "B"},
    {"broken off by a new lead byte", "\xE2\xC3\xA9", R + "\xC3\xA9"},
    {"broken off at the end", "x\xF0\x9F\x98", "x" + R},
    {"lone lead byte at the end", "\xC3", R},
};

TEST(Utf8Test, InvalidSequencesBecomeOneReplacementEach) {
  for (const auto& c : kCases) {
    const std::string decoded = shell::utf8_with_replacements(c.bytes);
    EXPECT_EQ(decoded, c.text) << c.what;
    EXPECT_TRUE(shell::is_valid_utf8(decoded)) << c.what;
    EXPECT_EQ(shell::is_valid_utf8(c.bytes), c.bytes == c.text) << c.what;
    // JSON text replaces the same subsequences.
    EXPECT_EQ(shell::json_text(shell::Json(c.bytes)), shell::json_string_literal(c.text)) << c.what;
  }
}

TEST(Utf8Test, ServerAnswersDecodeToValidText) {
  struct Answer {
    const char* what;
    std::string bytes;
    std::optional<std::string> charset;
    std::string text;
  };
  const Answer answers[] = {
      {"no charset", "{\"a\":\"\xF4\x90\x80\x80\"}", std::nullopt,
       "{\"a\":\"" + R + R + R + R + "\"}"},
      {"UTF-8 label", "\xF5\xC3\xA9", "utf-8", R + "\xC3\xA9"},
      {"after a byte-order mark", "\xEF\xBB\xBF\xF7\xBF\xBF\xBF", "latin1", R + R + R + R},
      {"unknown label", "\xED\xBF\xBF", "no-such-thing", R + R + R},
  };
  for (const auto& a : answers) {
    const shell::Bytes body(a.bytes.begin(), a.bytes.end());
    EXPECT_EQ(shell::decode_body_text(body, a.charset), a.text) << a.what;
  }
  // Encodings that can name code points UTF-8 cannot hold still give valid text.
  for (const char* label : {"utf-32be", "ucs-4", "utf-16le", "utf-16be"}) {
    const std::string bytes("\x00\x11\x00\x00\x7f\xff\xff\xff\xd8\x00\x00\x41", 12);
    const shell::Bytes body(bytes.begin(), bytes.end());
    EXPECT_TRUE(shell::is_valid_utf8(shell::decode_body_text(body, label))) << label;
  }
}

}  // namespace
