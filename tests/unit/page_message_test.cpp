// What the bridge makes of a text posted on the web view's message channel,
// and of a call's request body.
#include "shell/core/ipc/page_message.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/core/ipc/json_read.hpp"

namespace {

using shell::Json;

constexpr const char* kKey = "0123abcd";

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PageMessage, OnlyTheKeyHolderIsAnsweredAndBadInputIsRefused) {
  // Each text with what it must lead to: "" for nothing at all (no answer,
  // no callback run), "call" for a call, or the refusal's text.
  struct Case {
    std::string text;
    std::string outcome;
  };
  const std::string keyed = R"("key":"0123abcd","callback":1,"error":2)";
  const std::vector<Case> cases = {
      // Not calls, or not from the holder of the key: ignored whole.
      {R"({"callback":1,"error":2})", ""},
      {R"({"cmd":"read_file","callback":1,"error":2})", ""},
      {R"({"cmd":"read_file","callback":1,"error":2,"key":"wrong"})", ""},
      {R"({"cmd":"read_file","callback":1,"error":2,"key":7})", ""},
      {"not json", ""},
      {"[1,2]", ""},
      {R"("a text")", ""},
      {"{" + keyed + R"(,"cmd":"read_file","payload":)" + nested(100000) + "}", ""},
      {R"({"cmd":"read_file","key":"0123abcd","callback":-1,"error":2})", ""},
      {R"({"cmd":"read_file","key":"0123abcd","callback":1,"error":4294967296})", ""},
      {R"({"cmd":"read_file","key":"0123abcd","callback":1.5,"error":2})", ""},
      // From the key holder but unusable: the error callback hears why.
      {"{" + keyed + "}", "the call names no command"},
      {"{" + keyed + R"(,"cmd":5})", "the call names no command"},
      {"{" + keyed + R"(,"cmd":"x","payload":["x"]})", "the arguments of x are not valid JSON"},
      {"{" + keyed + R"(,"cmd":"x","payload":[1e300]})", "the arguments of x are not valid JSON"},
      {"{" + keyed + R"(,"cmd":"x","payload":[256]})", "the arguments of x are not valid JSON"},
      {"{" + keyed + R"(,"cmd":"x","payload":[-1]})", "the arguments of x are not valid JSON"},
      {"{" + keyed + R"(,"cmd":"x","payload":[null]})", "the arguments of x are not valid JSON"},
      {"{" + keyed + R"(,"cmd":"x","payload":[0,255]})", "call"},
      {"{" + keyed + R"(,"cmd":"x","payload":{"path":"/a"}})", "call"},
      {"{" + keyed + R"(,"cmd":"x"})", "call"},
  };
  for (const auto& c : cases) {
    const auto message = shell::read_page_message(c.text, kKey);
    std::string outcome;
    if (std::holds_alternative<shell::MessageCall>(message)) outcome = "call";
    if (const auto* refusal = std::get_if<shell::MessageRefusal>(&message)) {
      EXPECT_EQ(refusal->error, 2u) << c.text.substr(0, 80);
      outcome = refusal->text;
    }
    EXPECT_EQ(outcome, c.outcome) << c.text.substr(0, 80);
  }
}

TEST(PageMessage, ACallCarriesItsIdsHeadersAndArguments) {
  const auto bytes = shell::read_page_message(
      R"({"cmd":"plugin:fs|write_file","callback":4294967295,"error":7,"key":"0123abcd",
          "payload":[0,127,255],
          "options":{"headers":{"Held-Message-Id":"9","n":1},"mode":"message"}})",
      kKey);
  const auto& call = std::get<shell::MessageCall>(bytes);
  EXPECT_EQ(call.command, "plugin:fs|write_file");
  EXPECT_EQ(call.callback, 4294967295u);
  EXPECT_EQ(call.error, 7u);
  EXPECT_EQ(call.headers, (std::map<std::string, std::string>{{"Held-Message-Id", "9"}}));
  EXPECT_EQ(std::get<shell::Bytes>(call.body), (shell::Bytes{0, 127, 255}));

  const auto named = shell::read_page_message(
      R"({"cmd":"read_file","callback":1,"error":2,"key":"0123abcd","payload":{"path":"/s"}})",
      kKey);
  EXPECT_EQ(std::get<Json>(std::get<shell::MessageCall>(named).body), Json({{"path", "/s"}}));
}

TEST(CallBody, JsonIsReadWithinTheDepthBoundAndBytesAsTheyAre) {
  auto as_bytes = [](const std::string& text) { return shell::Bytes(text.begin(), text.end()); };
  const auto empty = shell::read_call_body("read_file", {}, false);
  EXPECT_EQ(std::get<Json>(empty.value()), Json::object());
  const auto args = shell::read_call_body("read_file", as_bytes(R"({"path":"/s"})"), false);
  EXPECT_EQ(std::get<Json>(args.value()), Json({{"path", "/s"}}));
  const auto raw = shell::read_call_body("x", as_bytes("not json"), true);
  EXPECT_EQ(std::get<shell::Bytes>(raw.value()), as_bytes("not json"));

  for (const std::string& bad :
       {std::string("{\"path\":"), R"({"key":"k","value":)" + nested(100000) + "}",
        nested(shell::kMaxJsonDepth + 1)}) {
    const auto refused = shell::read_call_body("plugin:store|set", as_bytes(bad), false);
    ASSERT_FALSE(refused) << bad.substr(0, 40);
    EXPECT_EQ(refused.error().message, "the arguments of plugin:store|set are not valid JSON");
  }
}

}  // namespace
