#include "shell/core/ipc/json_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/core/ipc/byte_lists.hpp"

namespace {

std::string nested(std::size_t depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(ReadJson, ReadsValidTextAndRefusesMalformedText) {
  EXPECT_EQ(shell::read_json(R"({"a": [1, "two", null]})"),
            shell::Json({{"a", {1, "two", nullptr}}}));
  EXPECT_EQ(shell::read_json("\"only a string\""), shell::Json("only a string"));
  for (const char* bad : {"", "{", "[1,]", "{\"a\":1} trailing", "\"\xFF\""}) {
    EXPECT_FALSE(shell::read_json(bad)) << bad;
  }
}

TEST(ReadJson, NestingBeyondTheBoundFailsLikeMalformedText) {
  const std::size_t bound = shell::kMaxJsonDepth;
  EXPECT_TRUE(shell::read_json(nested(bound, '[', ']')));
  EXPECT_TRUE(shell::read_json(std::string(bound - 1, '[') + "{}" + std::string(bound - 1, ']')));
  EXPECT_FALSE(shell::read_json(nested(bound + 1, '[', ']')));
  // What once overflowed the stack: a hundred thousand levels, closed or not.
  EXPECT_FALSE(shell::read_json(nested(100000, '[', ']')));
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  EXPECT_FALSE(shell::read_json(objects));
}

// Large texts take a faster reader; what they read as must not change.
TEST(ReadJson, LargeTextsReadAsSmallOnesDo) {
  const std::string padding(100 * 1024, ' ');
  const std::string big_string = "\"" + std::string(40 * 1024, 'x') + "\\n\\u00e9\"";
  for (const std::string& text : {
           std::string(R"({"path":"/s","content":)") + big_string + "}",
           std::string(
               R"([0, 5, -5, 18446744073709551615, 18446744073709551616, -9223372036854775809])"),
           std::string("[1.5, -0.0, 1e400, 5.0, true, null]"),
           std::string(R"({"a":1,"a":2})"),
           std::string("\xEF\xBB\xBF{}"),
           std::string(R"(["\ud800"])"),
           std::string("[\"\xF4\x90\x80\x80\"]"),
           std::string("[1,]"),
           nested(shell::kMaxJsonDepth, '[', ']'),
           nested(shell::kMaxJsonDepth + 1, '[', ']'),
       }) {
    const auto small = shell::read_json(text);
    const auto large = shell::read_json(text + padding);
    ASSERT_EQ(large.has_value(), small.has_value()) << text.substr(0, 60);
    if (!small) continue;
    EXPECT_EQ(*large, *small) << text.substr(0, 60);
    // Same kinds of number too: equality alone takes 5 and 5u as one.
    EXPECT_EQ(large->dump(), small->dump()) << text.substr(0, 60);
    if (small->is_array()) {
      for (std::size_t i = 0; i < small->size(); ++i) {
        EXPECT_EQ((*large)[i].type(), (*small)[i].type()) << text.substr(0, 60) << " #" << i;
      }
    }
  }
}

// A show file sent whole is one long string, decoded apart from the rest of
// the text; what it reads as, or whether it is refused, must not change.
TEST(ReadPageJson, LongStringsReadAsTheLibraryReadsThem) {
  const std::size_t from = shell::kLongStringFrom;
  // A show file's lines: quotes, line breaks and indentation escaped.
  std::string show;
  while (show.size() < from) show += R"(    \"name\": \"Cue 1\",\n\t\"fade\": 3.5\r\n)";
  const std::string plain(from, 'x');
  std::string list = "[";
  for (std::size_t i = 0; i < shell::kByteListFrom; ++i) list += (i ? ",7" : "7");
  list += "]";
  std::vector<std::string> accepted = {
      "\"" + show + "\"",
      "\"" + plain + "\"",
      // Every escape, both hex cases, a pair of surrogates, a NUL, raw UTF-8.
      "\"" + plain + R"(\"\\\/\b\f\n\r\t\u00e9\u00E9\ud83c\udfb5\u0000)" +
          "\xC3\xA9\xF0\x9F\x8E\xB5\"",
      // Long member names are names, not values: the values around them count.
      "{\"" + plain + "\": \"" + show + "\", \"short\": \"s\", \"" + plain + "y\" :\"" + plain +
          "\"}",
      // Repeated names, nested values, short strings and byte lists between.
      R"({"a": ["s", )" + list + ", \"" + show + R"(", {"b": "\"[1,2]"}], "c": ")" + plain +
          R"(", "c": ")" + show + R"(", "d": [)" + list + ", \"t\"]}",
      // A number beyond 64 bits: the library's reader reads it all.
      "[18446744073709551616, \"" + show + "\", \"" + plain + "\"]",
  };
  std::vector<std::string> refused = {
      "\"" + plain + "\x01\"",            // a control character
      "\"" + plain + "\\x\"",             // no such escape
      "\"" + plain + "\\u12G4\"",         // not hex
      "\"" + plain + "\\ud800\"",         // a high surrogate alone
      "\"" + plain + "\\ud800\\u0041\"",  // followed by no low one
      "\"" + plain + "\\udc00\"",         // a low surrogate alone
      "\"" + plain + "\xFF\"",            // no UTF-8
      "\"" + plain + "\xED\xA0\x80\"",    // a surrogate in UTF-8
      "\"" + plain + "\\\"",              // the closing quote escaped
      "\"" + plain,                       // never closed
      "[\"" + plain + "\" \"" + plain + "\"]",
      "{\"" + plain + "\"}",
  };
  // Taken out indeed, an empty string left in its place, and decoded where
  // it stood: the show file is not copied.
  std::string one = "[\"a\", \"" + show + "\"]";
  const char* buffer = one.data();
  const auto taken = shell::take_long_strings(std::move(one));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->text, R"(["a", ""])");
  ASSERT_EQ(taken->strings.size(), 1u);
  EXPECT_EQ(taken->strings.at(1), shell::read_json("\"" + show + "\"")->get<std::string>());
  EXPECT_EQ(taken->strings.at(1).data(), buffer);

  for (const auto& [texts, valid] : {std::pair{&accepted, true}, std::pair{&refused, false}}) {
    for (const std::string& text : *texts) {
      std::string spent = text;
      const auto read = shell::read_page_json(spent);
      const auto expected = shell::read_json(text);
      const std::string shown = text.substr(text.size() - std::min<std::size_t>(text.size(), 40));
      ASSERT_EQ(expected.has_value(), valid) << shown;
      ASSERT_EQ(read.has_value(), valid) << shown;
      if (valid) {
        EXPECT_EQ(shell::byte_lists_as_arrays(*read), *expected) << shown;
      }
    }
  }
}

}  // namespace
