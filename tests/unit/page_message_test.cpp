// What the bridge makes of a text posted on the web view's message channel,
// and of a call's request body.
#include "shell/core/ipc/page_message.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shell/core/ipc/call_args.hpp"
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

TEST(CallBody, JsonIsReadWithinTheDepthBound) {
  const auto empty = shell::read_call_body("read_file", "");
  EXPECT_EQ(std::get<Json>(empty.value()), Json::object());
  const auto args = shell::read_call_body("read_file", R"({"path":"/s"})");
  EXPECT_EQ(std::get<Json>(args.value()), Json({{"path", "/s"}}));

  for (const std::string& bad :
       {std::string("{\"path\":"), R"({"key":"k","value":)" + nested(100000) + "}",
        nested(shell::kMaxJsonDepth + 1)}) {
    const auto refused = shell::read_call_body("plugin:store|set", bad);
    ASSERT_FALSE(refused) << bad.substr(0, 40);
    EXPECT_EQ(refused.error().message, "the arguments of plugin:store|set are not valid JSON");
  }
}

}  // namespace

namespace byte_lists {

using shell::Bytes;

// count byte values from first on, as the JSON list the page writes.
std::string list_text(std::size_t count, unsigned first = 0) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += std::to_string((first + i) % 256);
  }
  return text + "]";
}

Bytes list_bytes(std::size_t count, unsigned first = 0) {
  Bytes bytes;
  for (std::size_t i = 0; i < count; ++i)
    bytes.push_back(static_cast<std::uint8_t>((first + i) % 256));
  return bytes;
}

Json read_body(const std::string& text) {
  auto body = shell::read_call_body("x", text);
  EXPECT_TRUE(body) << text.substr(0, 80);
  return body ? std::get<Json>(body.value()) : Json();
}

TEST(CallBody, LongByteListsAreReadAsBytesInTheirPlaces) {
  const std::size_t from = shell::kByteListFrom;
  // Lists among other arrays, nested, repeated under one name, after strings
  // that hold brackets and escaped quotes: each list where it was. The large
  // text takes the fast reader, the small one the library's; the last has a
  // number only the library's reader takes, after the fast one gave up.
  for (const std::string& padding : {std::string(), std::string(70000, 'p')}) {
    for (const std::string& huge : {std::string("1"), std::string("18446744073709551616")}) {
      const std::string text = R"({"pad":")" + padding + R"(","s":"[1,2] \"[3,",)" +
                               R"("a":[[],[1,2],)" + list_text(from, 7) + "],"  //
                               + R"("d":)" + list_text(from) + ","              //
                               + R"("d":)" + list_text(from + 1, 9) + ","       //
                               + R"("n":)" + huge + R"(,"short":)" + list_text(from - 1) + "}";
      const Json args = read_body(text);
      const auto binary = [](const Bytes& bytes) { return Json::binary(Bytes(bytes)); };
      EXPECT_EQ(args["s"], "[1,2] \"[3,");
      EXPECT_EQ(args["a"], Json::array({Json::array(), {1, 2}, binary(list_bytes(from, 7))}));
      EXPECT_EQ(args["d"], binary(list_bytes(from + 1, 9)));
      EXPECT_TRUE(args["short"].is_array());
      EXPECT_EQ(shell::byte_list(args["short"]).value(), list_bytes(from - 1));
    }
  }
}

TEST(CallBody, ListsOfOtherValuesStayListsAndAreRefusedAsBytes) {
  const std::string values = list_text(shell::kByteListFrom + 10);
  // What JSON reads as something other than a byte: each a list left whole,
  // and the byte refusal names the value.
  struct Case {
    std::string last;
    std::string refusal;
  };
  for (const Case& c : std::vector<Case>{
           {"256", "invalid type: integer `256`, expected u8"},
           {"-1", "invalid type: integer `-1`, expected u8"},
           {"1.0", "invalid type: floating point `1.0`, expected u8"},
           {"1e2", "invalid type: floating point `100.0`, expected u8"},
           {"null", "invalid type: null, expected u8"},
           {"\"7\"", "invalid type: string \"7\", expected u8"},
       }) {
    const Json args =
        read_body(R"({"data":)" + values.substr(0, values.size() - 1) + "," + c.last + "]}");
    ASSERT_TRUE(args["data"].is_array()) << c.last;
    EXPECT_EQ(shell::byte_list(args["data"]).error().message, c.refusal);
  }
  // A leading zero or a list cut short is no JSON at all, as before.
  for (const std::string& bad : {"[01," + values.substr(1), values.substr(0, values.size() - 1)}) {
    EXPECT_FALSE(shell::read_call_body("x", bad)) << bad.substr(0, 20);
  }
}

TEST(CallBody, AByteListWithSpacesIsReadAsBytesToo) {
  std::string spaced = "[ ";
  for (std::size_t i = 0; i < shell::kByteListFrom; ++i)
    spaced += (i ? " ,\n\t" : "") + std::to_string(i % 256);
  const Json args = read_body(R"({"data": )" + spaced + "\r\n] }");
  EXPECT_TRUE(args["data"].is_binary());
  EXPECT_EQ(shell::byte_list(args["data"]).value(), list_bytes(shell::kByteListFrom));
}

TEST(CallBody, AByteListOnTheMessageChannelIsTheCallsBytes) {
  const std::string message = R"({"cmd":"plugin:fs|write_file","callback":1,"error":2,)"
                              R"("key":"0123abcd","payload":)" +
                              list_text(3 * shell::kByteListFrom) + "}";
  const auto call = shell::read_page_message(message, kKey);
  EXPECT_EQ(std::get<Bytes>(std::get<shell::MessageCall>(call).body),
            list_bytes(3 * shell::kByteListFrom));
}

}  // namespace byte_lists
