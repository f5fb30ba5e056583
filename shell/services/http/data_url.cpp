/*
 * Turns a parsed "data:" URL into a MIME type and body bytes without any network use.
 * decode_data_url splits the URL's text at its first comma and percent-decodes everything after
 * it. take_base64_mark decides from the type whether forgiving_base64 must decode those bytes
 * further, and looks_like_mime_type then chooses between the remaining type and the default.
 */
#include "shell/services/http/data_url.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "shell/core/os/percent_decode.hpp"

namespace shell {
namespace {

constexpr std::string_view kDefaultType = "text/plain;charset=US-ASCII";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// Removes ";base64" (spaces allowed before "base64", any letter case) from
// the end of the type; true when it was there.
bool take_base64_mark(std::string& type) {
  if (type.size() < 6) return false;
  std::string tail = type.substr(type.size() - 6);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (tail != "base64") return false;
  std::size_t end = type.size() - 6;
  while (end > 0 && type[end - 1] == ' ') --end;
  // Spaces may sit between ";" and "base64", but the ";" itself is required: "text/plainbase64"
  // keeps its whole type and its data stays undecoded.
  if (end == 0 || type[end - 1] != ';') return false;
  type.resize(end - 1);
  return true;
}

bool looks_like_mime_type(std::string_view type) {
  const auto slash = type.find('/');
  // Needs a slash that is not first, and at least one character after it before any ";": "text/"
  // and "/html" both fall back to the default type.
  if (slash == 0 || slash == std::string_view::npos) return false;
  const auto essence = type.substr(0, type.find(';'));
  return slash + 1 < essence.size() &&
         std::none_of(essence.begin(), essence.end(), [](char c) { return is_ascii_space(c); });
}

Result<Bytes> forgiving_base64(std::string_view text) {
  std::string compact;
  std::copy_if(text.begin(), text.end(), std::back_inserter(compact),
               [](char c) { return !is_ascii_space(c); });
  if (compact.size() % 4 == 0) {
    // The decoder variant used takes no padding, so up to two "=" come off only when the length is
    // a multiple of 4: "QQ==" becomes "QQ", one byte. A "=" left in place stops the decoder early,
    // end falls short, and the data is refused.
    for (int i = 0; i < 2 && !compact.empty() && compact.back() == '='; ++i) compact.pop_back();
  }
  Bytes bytes(compact.size() * 3 / 4 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (compact.size() % 4 == 1 ||
      sodium_base642bin(bytes.data(), bytes.size(), compact.data(), compact.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != compact.data() + compact.size()) {
    return fail("invalid base64 in the data URL");
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace

Result<DataUrlBody> decode_data_url(const Url& url) {
  // The fragment is no part of the data.
  std::string input = url.path;
  if (url.query) input += "?" + *url.query;
  const auto comma = input.find(',');
  if (comma == std::string::npos) return fail("a data URL needs a \",\" before its data");

  std::string type(trimmed(std::string_view(input).substr(0, comma)));
  const std::string data = percent_decode(std::string_view(input).substr(comma + 1));
  DataUrlBody decoded;
  if (take_base64_mark(type)) {
    auto bytes = forgiving_base64(data);
    if (!bytes) return bytes.error();
    decoded.body = std::move(bytes.value());
  } else {
    decoded.body.assign(data.begin(), data.end());
  }
  type = std::string(trimmed(type));
  // A type that gives only parameters, such as ";charset=utf-8", takes "text/plain" as its
  // essence.
  if (type.starts_with(';')) type = "text/plain" + type;
  decoded.mime_type = looks_like_mime_type(type) ? type : std::string(kDefaultType);
  return decoded;
}

}  // namespace shell
