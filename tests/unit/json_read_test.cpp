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

}  // namespace
