#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "shell/core/acl/url.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/result.hpp"
#include "shell/net/http_client.hpp"

namespace shell {

// What the service itself adds to every request of the page.
struct PageRequestDefaults {
  std::string origin;  // the page's own origin, sent as Origin
  // Sent when the page names none; the service makes its own when empty.
  std::string user_agent;
  // The page gives no time limit; a server that never answers still must
  // not hold a request forever, so the wait for the head is bounded.
  std::chrono::milliseconds head_limit{30'000};
};

// One request of the page, checked and ready to be sent.
struct PageRequest {
  Url url;  // the URL that was checked; http.url is its serialisation
  HttpRequest http;
  std::optional<std::chrono::milliseconds> connect_timeout;
  long max_redirections = 10;
  std::chrono::milliseconds head_limit{30'000};
};

// Builds the request from the fetch call's `clientConfig`. Only http, https
// and data URLs are taken; an http or https URL must be admitted by the
// call's scope ("url not allowed on the configured scope: " + URL). Headers
// that a page may not set are dropped; Content-Length 0 goes with a POST or
// PUT without body, "Accept-Encoding: identity" with a Range header, the
// service's User-Agent when the page gives none, and always the page's
// Origin.
Result<PageRequest> build_page_request(const CallArgs& args, const CallScope& scope,
                                       const PageRequestDefaults& defaults);

}  // namespace shell
