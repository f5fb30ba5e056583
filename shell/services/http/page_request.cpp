/*
 * Checks the fetch call's clientConfig member by member and turns it into a PageRequest. Each
 * helper reads one part (method, URL text, headers, body, counts, unsupported settings) and
 * returns the first error it finds. build_page_request stops at the first failure, then parses the
 * URL, holds it to the allowed schemes and the call's scope, and appends the headers the service
 * itself sends. Headers keep the page's order, duplicates included.
 */
#include "shell/services/http/page_request.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "shell/core/acl/url_scope.hpp"
#include "shell/services/http/request_headers.hpp"

namespace shell {
namespace {

constexpr std::string_view kConfig = "clientConfig";

// Names are compared with same_header_name, the same rule that drops forbidden names.
bool has_header(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return same_header_name(header.first, name); });
}

std::string_view trimmed(std::string_view text) {
  // Carriage return and newline are trimmed here too, before is_header_value would refuse them.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The methods that fetch writes in upper case whatever case they come in.
std::string normalised_method(std::string method) {
  // Through same_header_name, "post" becomes "POST"; a method outside this list, such as "patch",
  // keeps the case the page wrote.
  constexpr std::array<std::string_view, 6> kNormalised = {"DELETE",  "GET",  "HEAD",
                                                           "OPTIONS", "POST", "PUT"};
  for (std::string_view known : kNormalised) {
    if (same_header_name(method, known)) return std::string(known);
  }
  return method;
}

// A member of the config, or nothing when it is absent or null.
const Json* optional_member(const Json& config, std::string_view key) {
  const auto it = config.find(key);
  // A null member counts as absent: {"data": null} sends no body, and {"method": null} fails as a
  // missing field.
  return it == config.end() || it->is_null() ? nullptr : &*it;
}

Result<std::string> text_member(const CallArgs& args, const Json& config, std::string_view key) {
  const Json* value = optional_member(config, key);
  if (!value) return args.invalid(kConfig, "missing field `" + std::string(key) + "`");
  if (!value->is_string()) return args.invalid(kConfig, invalid_type(*value, "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::uint64_t>> count_member(const CallArgs& args, const Json& config,
                                                  std::string_view key) {
  const Json* value = optional_member(config, key);
  if (!value) return std::optional<std::uint64_t>();
  // Unsigned or non-negative integers pass: 5 gives 5, while -1 and 2.5 are refused.
  if (!value->is_number_unsigned() && !(value->is_number_integer() && value->get<long long>() >= 0))
    return args.invalid(kConfig, invalid_type(*value, "a non-negative integer"));
  return std::optional<std::uint64_t>(value->get<std::uint64_t>());
}

Result<HttpHeaders> page_headers(const CallArgs& args, const Json& config) {
  HttpHeaders headers;
  const Json* list = optional_member(config, "headers");
  // No "headers" member gives no page headers, just as an empty list does.
  if (!list) return headers;
  if (!list->is_array()) return args.invalid(kConfig, invalid_type(*list, "a sequence"));
  for (const Json& pair : *list) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return args.invalid(kConfig, invalid_type(pair, "a pair of strings"));
    }
    const std::string& name = pair[0].get_ref<const std::string&>();
    // The value is trimmed before it is checked, so a trailing "\r\n" is cut rather than refused.
    const std::string value(trimmed(pair[1].get_ref<const std::string&>()));
    // A bad name or value fails the whole request, while a forbidden header is only dropped.
    if (!is_header_name(name)) return fail("invalid HTTP header name: " + name);
    if (!is_header_value(value)) return fail("invalid HTTP header value of " + name);
    if (!is_forbidden_request_header(name, value)) headers.emplace_back(name, value);
  }
  return headers;
}

Result<std::string> page_body(const CallArgs& args, const Json& config) {
  const Json* data = optional_member(config, "data");
  if (!data) return std::string();
  // A long list arrives as one binary value: one copy of a show, not two.
  if (data->is_binary()) return std::string(data->get_binary().begin(), data->get_binary().end());
  // Any other form must be a list of bytes; byte_list's message is reported under clientConfig.
  auto bytes = byte_list(*data);
  if (!bytes) return args.invalid(kConfig, bytes.error().message);
  return std::string(bytes.value().begin(), bytes.value().end());
}

// Settings that would take the request out of the program's own hands.
Result<void> refuse_unsupported(const Json& config) {
  if (optional_member(config, "proxy")) {
    return fail("a proxy of the request's own is not supported; the proxy environment applies");
  }
  if (const Json* danger = optional_member(config, "danger")) {
    // Only an object with at least one true boolean is refused; {"danger": {"x": false}}, or a
    // danger that is not an object, passes.
    const bool weakens =
        danger->is_object() && std::any_of(danger->begin(), danger->end(), [](const Json& flag) {
          return flag.is_boolean() && flag.get<bool>();
        });
    if (weakens) return fail("certificate and host name checks cannot be turned off");
  }
  return {};
}

}  // namespace

Result<PageRequest> build_page_request(const CallArgs& args, const CallScope& scope,
                                       const PageRequestDefaults& defaults) {
  auto found = args.member(kConfig);
  if (!found) return found.error();
  const Json& config = *found.value();
  if (!config.is_object()) return args.invalid(kConfig, invalid_type(config, "a map"));

  auto method = text_member(args, config, "method");
  if (!method) return method.error();
  // Checked before normalising, so the token syntax applies to the method as the page wrote it.
  if (!is_method(method.value()) || is_forbidden_method(method.value())) {
    return fail("invalid HTTP method: " + method.value());
  }
  auto url_text = text_member(args, config, "url");
  if (!url_text) return url_text.error();
  auto headers = page_headers(args, config);
  if (!headers) return headers.error();
  auto body = page_body(args, config);
  if (!body) return body.error();
  auto redirects = count_member(args, config, "maxRedirections");
  if (!redirects) return redirects.error();
  auto connect_timeout = count_member(args, config, "connectTimeout");
  if (!connect_timeout) return connect_timeout.error();
  // Every member is checked before the URL is parsed, so a bad member is reported first even when
  // the URL is bad too.
  if (auto supported = refuse_unsupported(config); !supported) return supported.error();

  auto url = parse_url(url_text.value());
  if (!url) return url.error();
  const std::string& scheme = url.value().scheme;
  if (scheme != "http" && scheme != "https" && scheme != "data") {
    return fail("scheme " + scheme + " not supported");
  }
  // Nothing leaves the program for a data URL; every other URL is checked
  // exactly as it will be sent.
  if (scheme != "data" && !url_scope_allows(scope, url.value())) {
    return url_not_allowed(url.value().href());
  }

  PageRequest request;
  request.url = std::move(url.value());
  request.http.method = normalised_method(std::move(method.value()));
  request.http.url = request.url.href();
  request.http.headers = std::move(headers.value());
  request.http.body = std::move(body.value());
  // Comes from the defaults alone; the page cannot change it.
  request.head_limit = defaults.head_limit;
  // Without maxRedirections the request keeps 10; a given 0 sets 0, since only absence leaves the
  // optional empty.
  if (redirects.value()) request.max_redirections = static_cast<long>(*redirects.value());
  if (connect_timeout.value()) {
    request.connect_timeout = std::chrono::milliseconds(*connect_timeout.value());
  }

  HttpHeaders& sent = request.http.headers;
  const std::string& verb = request.http.method;
  // Compared after normalising, so a page's "post" counts too.
  if ((verb == "POST" || verb == "PUT") && request.http.body.empty()) {
    // The page's own Content-Length, Accept-Encoding and Origin were dropped as forbidden, so each
    // header added below is the only one of its name.
    sent.emplace_back("Content-Length", "0");
  }
  if (has_header(sent, "Range")) sent.emplace_back("Accept-Encoding", "identity");
  if (!has_header(sent, "User-Agent")) sent.emplace_back("User-Agent", defaults.user_agent);
  sent.emplace_back("Origin", defaults.origin);
  return request;
}

}  // namespace shell
