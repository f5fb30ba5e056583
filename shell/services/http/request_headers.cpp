/*
 * Holds the token and value rules for methods and header names, the methods a page may not use,
 * and the request headers it may not set. Names are compared through same_header_name.
 * page_request uses these checks to refuse a bad method, header name or value, and to drop a
 * forbidden header without failing the request.
 */
#include "shell/services/http/request_headers.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "shell/net/http_client.hpp"

namespace shell {
namespace {

// A name is forbidden when same_header_name matches it to one of these; the "Proxy-" and "Sec-"
// prefixes are checked separately.
constexpr std::array<std::string_view, 21> kForbidden = {"Accept-Charset",
                                                         "Accept-Encoding",
                                                         "Access-Control-Request-Headers",
                                                         "Access-Control-Request-Method",
                                                         "Connection",
                                                         "Content-Length",
                                                         "Cookie",
                                                         "Cookie2",
                                                         "Date",
                                                         "DNT",
                                                         "Expect",
                                                         "Host",
                                                         "Keep-Alive",
                                                         "Origin",
                                                         "Referer",
                                                         "Set-Cookie",
                                                         "TE",
                                                         "Trailer",
                                                         "Transfer-Encoding",
                                                         "Upgrade",
                                                         "Via"};

// Headers that name another method for the server; their values are searched for a forbidden
// method.
constexpr std::array<std::string_view, 3> kMethodOverrides = {
    "X-HTTP-Method", "X-HTTP-Method-Override", "X-Method-Override"};

// Compares only the first prefix.size() characters, so "Sec-Fetch-Mode" starts with "Sec-".
bool starts_with_name(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && same_header_name(name.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view text) {
  // Only space and tab, the blanks that may sit around a comma in a header value.
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_forbidden_method(std::string_view method) {
  return same_header_name(method, "CONNECT") || same_header_name(method, "TRACE") ||
         same_header_name(method, "TRACK");
}

// A header name follows the same token grammar as a method.
bool is_header_name(std::string_view name) { return is_method(name); }

bool is_header_value(std::string_view value) {
  // The explicit length 3 keeps the NUL in the set; a plain string literal would end before it.
  return value.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool is_method(std::string_view method) {
  constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
  // Empty text is not a token.
  return !method.empty() && std::all_of(method.begin(), method.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           kTokenMarks.find(c) != std::string_view::npos;
  });
}

bool is_forbidden_request_header(std::string_view name, std::string_view value) {
  if (std::any_of(kForbidden.begin(), kForbidden.end(),
                  [&](std::string_view forbidden) { return same_header_name(name, forbidden); })) {
    return true;
  }
  if (starts_with_name(name, "Proxy-") || starts_with_name(name, "Sec-")) return true;
  // An override header is forbidden when it names a forbidden method among
  // its comma-separated values.
  if (std::any_of(kMethodOverrides.begin(), kMethodOverrides.end(),
                  [&](std::string_view header) { return same_header_name(name, header); })) {
    std::size_t start = 0;
    // "<=" lets an empty value, or one ending in a comma, still check its last and empty item.
    // "GET, trace" yields "GET", then "trace" after trimming, which is forbidden. Once end reaches
    // the value's size, start passes it and the loop ends.
    while (start <= value.size()) {
      const auto comma = value.find(',', start);
      const auto end = comma == std::string_view::npos ? value.size() : comma;
      if (is_forbidden_method(trimmed(value.substr(start, end - start)))) return true;
      start = end + 1;
    }
  }
  return false;
}

}  // namespace shell
