/*
 * Registers the page's own scheme with the web context and answers each of its requests. The
 * bridge gets the first claim on every request as a call; anything it declines is served from the
 * runtime's asset table and turned into a WebKit response with its status and headers. The scheme
 * is also marked secure and CORS-enabled. The PageScheme holding both references lives as long as
 * the registration, and WebKit deletes it through delete_page_scheme.
 */
#include "shell/gtk/page_scheme.hpp"

#include <libsoup/soup.h>

#include "shell/core/app/page_assets.hpp"
#include "shell/core/app/page_origin.hpp"
#include "shell/core/app/runtime.hpp"
#include "shell/gtk/page_bridge.hpp"

namespace shell {
namespace {

void finish(WebKitURISchemeRequest* request, const PageResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(answer, response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // Content-Type is set as the response's content type and is also kept among its headers.
    if (name == "Content-Type") {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer);
  // The response holds the stream and the stream holds the bytes, so dropping these references
  // leaves them alive until WebKit is done.
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

struct PageScheme {
  Runtime& runtime;
  PageBridge& bridge;
};

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& scheme = *static_cast<PageScheme*>(data);
  if (scheme.bridge.handle_scheme_request(request)) return;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  finish(request, serve_page_request(scheme.runtime.context().assets, kPageOrigin, uri));
}

void delete_page_scheme(gpointer data) { delete static_cast<PageScheme*>(data); }

}  // namespace

void register_page_scheme(WebKitWebContext* context, Runtime& runtime, PageBridge& bridge) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_request,
                                         new PageScheme{runtime, bridge}, delete_page_scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace shell
