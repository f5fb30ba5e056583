// Every place where the program writes JSON text: bytes from outside that are
// not UTF-8 (a file name, a header, an error naming a path) come out as
// U+FFFD and never stop the writing; valid text is written as it was.
#include "shell/core/ipc/json_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/core/ipc/channel.hpp"
#include "shell/core/ipc/page_callback.hpp"
#include "shell/net/http_client.hpp"
#include "shell/services/store/settings_file.hpp"

namespace {

using shell::Json;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Each case pairs raw bytes with the single JSON string literal, quotes and escapes included, that
// they must turn into, so a writer that wraps its output only has to put the literal in its place.
struct Case {
  const char* what;
  std::string bytes;
  std::string literal;  // the bytes as one JSON string
};

// Per the literals, each bad run becomes replacements and characters that need escaping stay
// escaped after them: the surrogate case expects three replacements for its three bytes and then
// an escaped control, while the case broken off at the end expects one replacement for its three
// bytes.
const Case kCases[] = {
    {"valid text untouched", "\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80/\x7f",
     "\"\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80/\x7f\""},
    {"a newline still escaped", "show\nfile", "\"show\\nfile\""},
    {"bytes 0xFF 0xFE", "\xFF\xFE.qorv", "\"" + R + R + ".qorv\""},
    {"broken off before a quote", "\xE2\x82\"", "\"" + R + "\\\"\""},
    {"surrogate before a control character", "\xED\xA0\x80\x01", "\"" + R + R + R + "\\u0001\""},
    {"broken off at the end", "a\xF0\x9F\x98", "\"a" + R + "\""},
};

// Each maker writes the bytes through one of the program's writers and builds what that writer
// must give around the case's literal, so one table of cases checks each writer.
struct Maker {
  const char* what;
  std::function<std::string(const std::string& bytes)> write;
  std::function<std::string(const std::string& literal)> expected;
};

TEST(JsonTextTest, InvalidBytesBecomeReplacementsEverywhereTextIsWritten) {
  const Maker makers[] = {
      {"a value", [](const std::string& b) { return shell::json_text(Json(b)); },
       [](const std::string& l) { return l; }},
      {"a string literal", [](const std::string& b) { return shell::json_string_literal(b); },
       [](const std::string& l) { return l; }},
      {"an HTTP request's JSON body",
       [](const std::string& b) {
         // The body is read back as raw bytes, so the expected text is the bare literal with
         // nothing around it.
         shell::HttpRequest request;
         request.set_json_body(b);
         return std::string(request.body.begin(), request.body.end());
       },
       [](const std::string& l) { return l; }},
      {"a channel message",
       [](const std::string& b) {
         const shell::ReplyPayload event = Json{{"paths", Json::array({b})}};
         // The message must not count as large, so the literal is written inline inside the script
         // rather than sent some other way.
         EXPECT_FALSE(shell::channel_message_is_large(event));
         return shell::channel_message_script(3, 0, event, 0);
       },
       [](const std::string& l) {
         // The expected script calls the page callback of channel 3 with index 0 and the event's
         // single path written as the case's literal.
         return shell::page_callback(3) + "?.({index: 0, message: {\"paths\":[" + l + "]}})";
       }},
      {"a settings file",
       [](const std::string& b) {
         // The expected text is the settings file's fixed layout, one key with two-space
         // indentation between newlines.
         return shell::settings_file_text({{"k", b}});
       },
       [](const std::string& l) { return "{\n  \"k\": " + l + "\n}"; }},
  };
  for (const auto& maker : makers) {
    for (const auto& c : kCases) {
      // The message names both the maker and the case, since a writer may fail on some cases only.
      EXPECT_EQ(maker.write(c.bytes), maker.expected(c.literal)) << maker.what << ": " << c.what;
    }
  }
}

}  // namespace
