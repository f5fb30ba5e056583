#include "shell/core/ipc/json_read.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
