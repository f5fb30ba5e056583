/*
 * Connects each web view's page to the runtime through two channels: POST requests on the page's
 * own scheme, and script messages from the injected bridge script. Callers must present the random
 * call key, written into the bridge script at construction, and requests must come from the own
 * origin. Request bodies are read and decoded off the loop by the executor, then handed back to
 * the loop with a CallLanes ticket taken on arrival. PiecedCalls gathers bodies sent in pieces,
 * while a timer watches for silent calls and a new page load gives up a view's unfinished ones.
 * Answers return either as the scheme response or as a callback script run in the page.
 */
#include "shell/gtk/page_bridge.hpp"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/core/app/page_origin.hpp"
#include "shell/core/app/runtime.hpp"
#include "shell/core/ipc/json_text.hpp"
#include "shell/core/ipc/page_callback.hpp"
#include "shell/core/ipc/page_message.hpp"
#include "shell/core/ipc/protocol.hpp"
#include "shell/core/os/large_pages.hpp"
#include "shell/core/os/percent_decode.hpp"

namespace shell {

std::string_view bridge_script();  // generated from shell/bridge/bridge.js

namespace {

// Small enough that a small call's body fills what it zeroes.
constexpr std::size_t kFirstBodyBuffer = std::size_t{16} << 10;
// Caps a single read, so a large, nearly empty buffer is zeroed and filled at most 8 MiB at a
// time.
constexpr std::size_t kLargestRead = std::size_t{8} << 20;

// 24 random bytes become 48 hex characters. getrandom may return fewer bytes than asked for, so
// the loop keeps going until all 24 are filled, and a failed call is simply tried again.
std::string random_call_key() {
  unsigned char bytes[24];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  std::string key;
  for (unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  return key;
}

// A request of the page's scheme may come from any frame; only the page's own
// origin may call.
bool from_own_origin(SoupMessageHeaders* headers) {
  // With no Origin header it falls back to Referer, which must name a page of the own origin.
  if (!headers) return false;
  if (const char* origin = soup_message_headers_get_one(headers, "Origin")) {
    // An exact match is required, so any path or trailing slash after the origin fails.
    return std::string_view(origin) == kPageOrigin;
  }
  return is_own_page(soup_message_headers_get_one(headers, "Referer"));
}

// Reads the rest of stream onto the end of body, a call's body as Bytes or
// as text. Runs off the loop: a body can be hundreds of MiB, and nothing
// tells its size beforehand. It is read straight into its buffer, which
// doubles when full; large buffers are backed by large pages, so that
// growing and filling them stays cheap.
template <class Body>
void read_onto(GInputStream* stream, Body& body) {
  if (!stream) return;
  // Starts at 16 KiB. A body that already has more capacity keeps it.
  if (body.capacity() < kFirstBodyBuffer) body.reserve(kFirstBodyBuffer);
  for (;;) {
    // When the buffer is full, a new one with twice the capacity is made and the bytes copied
    // across: 16 KiB, then 32 KiB, then 64 KiB. The large-page advice is given before the copy
    // first touches that memory.
    if (body.size() == body.capacity()) {
      Body larger;
      larger.reserve(2 * body.capacity());
      advise_large_pages(larger.data(), larger.capacity());
      larger.assign(body.begin(), body.end());
      body = std::move(larger);
    }
    const std::size_t at = body.size();
    // For example, at 16 KiB capacity with 10 KiB held, 6 KiB is asked for; at 64 MiB capacity the
    // request is capped at 8 MiB.
    const std::size_t wanted = std::min(body.capacity() - at, kLargestRead);
    // Zeroed only as far as this read reaches.
    body.resize(at + wanted);
    gsize got = 0;
    const bool read =
        g_input_stream_read_all(stream, body.data() + at, wanted, &got, nullptr, nullptr);
    // Trimmed back to what was actually read, so the zeroed tail never counts as body.
    body.resize(at + got);
    // A short read means the stream has ended. A failed read also stops the loop, keeping whatever
    // bytes were read before it.
    if (!read || got < wanted) break;
  }
}

template <class Body>
Body read_body(GInputStream* stream) {
  Body body;
  read_onto(stream, body);
  return body;
}

// Hands a buffer to GLib without copying it: answers can be tens of MiB.
template <class Buffer>
GBytes* bytes_taking(Buffer buffer) {
  // The buffer moves into a heap object that GBytes frees through the lambda when its last
  // reference drops. data() and size() are taken from that moved object, so they stay valid for
  // the GBytes' lifetime.
  auto* owned = new Buffer(std::move(buffer));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<Buffer*>(data); },
      owned);
}

// The answer's body and its type. A text answer (a whole show file, a
// failure text) travels as plain text, which the bridge hands to the page
// as the same string without escaping it here and parsing it there.
GBytes* answer_body(ReplyPayload payload, const char*& type) {
  // Bytes go as octet-stream, a JSON string as raw UTF-8 text, and any other JSON value as
  // serialized JSON text.
  if (auto* bytes = std::get_if<Bytes>(&payload)) {
    type = "application/octet-stream";
    return bytes_taking(std::move(*bytes));
  }
  Json& json = std::get<Json>(payload);
  if (json.is_string()) {
    type = "text/plain; charset=utf-8";
    return bytes_taking(std::move(json.get_ref<std::string&>()));
  }
  type = "application/json";
  return bytes_taking(json_text(json));
}

void finish_call(WebKitURISchemeRequest* request, bool ok, ReplyPayload payload) {
  const char* type = nullptr;
  GBytes* data = answer_body(std::move(payload), type);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  // The outcome travels in this header, not in the status: the status is always 200, and the ok
  // header says "true" or "false".
  soup_message_headers_append(headers, std::string(protocol::ok_header).c_str(),
                              ok ? "true" : "false");
  // Lets the own origin's fetch read the response.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void answer_in_page(WebKitWebView* view, std::uint32_t callback, const ReplyPayload& payload) {
  Json value;
  if (const Json* json = std::get_if<Json>(&payload)) {
    value = *json;
  } else {
    const auto& bytes = std::get<Bytes>(payload);
    // Bytes become a JSON array of numbers, so bytes 1 and 255 become [1,255].
    value = Json(std::vector<int>(bytes.begin(), bytes.end()));
  }
  // Runs callback(value) in the page. Nothing waits for the script's result or error.
  const std::string script = page_callback(callback) + "(" + json_text(value) + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace

// Where a call comes from: the window, and whether its web view shows the
// program's own page; the runtime admits or refuses the call from that.
CallSource PageBridge::source_of(const View& view) {
  CallSource source;
  source.window_label = view.window_label;
  source.webview_label = view.window_label;
  const char* uri = webkit_web_view_get_uri(view.web_view);
  // remote_url stays empty for the own page. For any other page it holds the URI, or an empty
  // string when the view reports none.
  if (!is_own_page(uri)) source.remote_url = uri ? uri : "";
  return source;
}

PageBridge::PageBridge(Runtime& runtime) : runtime_(runtime), call_key_(random_call_key()) {
  script_ = bridge_script();
  const std::string placeholder = "@@CALL_KEY@@";
  // Replaces the first placeholder only. The script must contain it, because replace at npos
  // throws std::out_of_range.
  script_.replace(script_.find(placeholder), placeholder.size(), call_key_);
}

PageBridge::~PageBridge() {
  // A pending silence timer has this bridge as its data, so the timer is removed before the bridge
  // goes.
  if (silence_timer_ != 0) g_source_remove(silence_timer_);
}

void PageBridge::attach(WebKitWebView* view, const std::string& window_label,
                        const std::vector<std::string>& page_scripts) {
  // The map owns each View. Its address is the data given to both signal handlers below, so the
  // entry must live as long as those handlers stay connected.
  auto& entry = views_[view];
  entry = std::make_unique<View>(View{this, view, window_label});
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  const std::string own_pages = std::string(kPageOrigin) + "/*";
  // Every script added here runs only in the top frame, and only on URLs under the own origin.
  const char* allow[] = {own_pages.c_str(), nullptr};
  // Scripts run in the order they were added: the bridge first, since the
  // services' scripts call through it.
  auto add = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add(script_);
  for (const auto& source : page_scripts) add(source);
  const std::string handler(protocol::message_handler);
  const std::string signal = "script-message-received::" + handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), entry.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), entry.get());
  webkit_user_content_manager_register_script_message_handler(content, handler.c_str());
}

bool PageBridge::handle_scheme_request(WebKitURISchemeRequest* request) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kPageOrigin) + std::string(protocol::call_path);
  // Returning false tells the caller this request is not a call, for example a page or asset under
  // the own origin.
  if (!uri.starts_with(prefix)) return false;
  std::string_view encoded = uri.substr(prefix.size());
  // The command is the path after the call prefix, with any query or fragment dropped, then
  // percent-decoded. For example, prefix + "open%20file?x=1" gives "open file".
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  const std::string command = percent_decode(encoded);

  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(
                                  headers, std::string(protocol::call_key_header).c_str())
                            : nullptr;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const auto known = view ? views_.find(view) : views_.end();
  // A call needs all four conditions: the POST method, the exact call key, an own-origin Origin or
  // Referer header, and a web view this bridge has attached.
  const bool allowed =
      std::string_view(webkit_uri_scheme_request_get_http_method(request)) == "POST" && key &&
      key == call_key_ && from_own_origin(headers) && known != views_.end();
  if (!allowed) {
    // A refused call still gets a response, with ok set to false and the refusal text as the body.
    finish_call(request, false, Json(call_not_allowed(command).message));
    return true;
  }

  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  // Only the exact type "application/octet-stream" is read as raw bytes. Any other type, including
  // one with parameters, is decoded as a text call body.
  const bool raw_bytes = type && std::string_view(type) == "application/octet-stream";
  CallSource source = source_of(*known->second);
  const char* given_up =
      soup_message_headers_get_one(headers, std::string(protocol::pieces_given_up_header).c_str());
  // A give-up notice ends the named pieced call for this view, and the notice is answered at once
  // with ok and a null body.
  if (given_up) {
    pieced_.give_up(given_up, known->first, command, lanes_);
    finish_call(request, true, Json());
    return true;
  }
  const char* piece_header =
      soup_message_headers_get_one(headers, std::string(protocol::body_piece_header).c_str());
  if (piece_header) {
    take_body_piece(request, command, raw_bytes, piece_header, std::move(source));
    return true;
  }

  // The call is built before the body is read, so its reply holds its own reference to the
  // request.
  PageCall call = call_answered_by(request, command, headers);
  // Bodies are read and decoded off the loop, each on its own, and the calls
  // handed on in the order they came within their lanes.
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  // The ticket is taken on the loop as the request arrives, so order within the lane follows
  // arrival even when bodies finish reading out of order.
  auto ticket = lanes_.arrive(command);
  Executor& executor = runtime_.executor();
  executor.run([this, &executor, stream, raw_bytes, call = std::move(call),
                ticket = std::move(ticket), source = std::move(source)]() mutable {
    // A body that fails to decode travels as an error result. hand_on turns it into a rejection,
    // so the call still keeps its ticket.
    auto body = raw_bytes ? Result<CallPayload>(read_body<Bytes>(stream))
                          : read_call_body(call.command, read_body<std::string>(stream));
    executor.post_to_loop([this, stream, call = std::move(call), body = std::move(body),
                           ticket = std::move(ticket), source = std::move(source)]() mutable {
      // The stream is released on the loop only after the executor has finished reading it.
      if (stream) g_object_unref(stream);
      hand_on(ticket, std::move(call), std::move(body), std::move(source));
    });
  });
  return true;
}

PageCall PageBridge::call_answered_by(WebKitURISchemeRequest* request, const std::string& command,
                                      SoupMessageHeaders* headers) {
  PageCall call;
  call.command = command;
  // The one request header a command reads: which held channel message to collect.
  const std::string channel_header(protocol::channel_id_header);
  if (const char* channel = soup_message_headers_get_one(headers, channel_header.c_str())) {
    call.headers[channel_header] = channel;
  }
  // This reference keeps the request alive until finish_call has run. Whichever thread answers,
  // finish_call runs inside runtime->post.
  g_object_ref(request);
  Runtime* runtime = &runtime_;
  call.reply = Reply([request, runtime](bool ok, ReplyPayload payload) {
    runtime->post([request, ok, payload = std::move(payload)]() mutable {
      finish_call(request, ok, std::move(payload));
      g_object_unref(request);
    });
  });
  return call;
}

void PageBridge::hand_on(const CallLanes::Ticket& ticket, PageCall call, Result<CallPayload> body,
                         CallSource source) {
  lanes_.ready(ticket, [this, call = std::move(call), body = std::move(body),
                        source = std::move(source)]() mutable {
    // A failed body rejects the call with its error message and never reaches the runtime.
    if (!body) {
      call.reply.reject(body.error().message);
      return;
    }
    call.body = std::move(body.value());
    runtime_.handle_page_call(std::move(call), source);
  });
}

// One piece of a call whose body comes in several requests: read onto the
// body off the loop, then answered at once, but for the last piece, whose
// request carries the call's answer.
void PageBridge::take_body_piece(WebKitURISchemeRequest* request, const std::string& command,
                                 bool raw_bytes, std::string_view header, CallSource source) {
  // An unreadable piece header is answered at once with ok set to false.
  const auto piece = read_body_piece(header);
  if (!piece) {
    finish_call(request, false, Json("the body piece of " + command + " is not valid"));
    return;
  }
  // arrive gives the shared body this piece must be read onto, or an error that is answered at
  // once.
  auto body = pieced_.arrive(*piece, webkit_uri_scheme_request_get_web_view(request), command,
                             raw_bytes, lanes_);
  if (!body) {
    finish_call(request, false, Json(body.error().message));
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  std::optional<PageCall> call;
  // Only the last piece's request is kept to carry the call's answer. Earlier pieces get an empty
  // ok answer as soon as they are read.
  if (piece->last()) call = call_answered_by(request, command, headers);
  // This reference is held for the reading task and dropped on the loop on every path below.
  g_object_ref(request);
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  Executor& executor = runtime_.executor();
  executor.run([this, &executor, request, stream, piece = *piece, body = std::move(body.value()),
                call = std::move(call), source = std::move(source)]() mutable {
    // The body is this reader's until the loop hears it was read, the last
    // piece's decoding included.
    if (body->raw_bytes) {
      read_onto(stream, body->bytes);
    } else {
      read_onto(stream, body->text);
    }
    std::optional<Result<CallPayload>> payload;
    // Only the last piece decodes the gathered body, still off the loop.
    if (piece.last()) {
      payload = body->raw_bytes ? Result<CallPayload>(std::move(body->bytes))
                                : read_call_body(call->command, std::move(body->text));
    }
    executor.post_to_loop([this, request, stream, piece = std::move(piece), call = std::move(call),
                           payload = std::move(payload), source = std::move(source)]() mutable {
      if (stream) g_object_unref(stream);
      // piece_read is told on the loop for every piece, last or not, before either kind of answer.
      const auto whole = pieced_.piece_read(piece);
      if (!piece.last()) {
        // After each piece that is not the last, the silence timer is started if it is not already
        // running.
        watch_silent_calls();
        finish_call(request, true, Json());
        g_object_unref(request);
        return;
      }
      g_object_unref(request);
      if (!whole) {
        // An empty whole means the call's pieces are no longer being gathered, so the held answer
        // rejects it with the call's name.
        call->reply.reject("a piece of a call that is not arriving: " + piece.call);
        return;
      }
      hand_on(whole->ticket, std::move(*call), std::move(*payload), std::move(source));
    });
  });
}

void PageBridge::watch_silent_calls() {
  // Only one timer runs at a time.
  if (silence_timer_ != 0) return;
  // No result means no pieced call needs watching, so no timer is set.
  const auto due = pieced_.give_up_overdue(lanes_);
  if (!due) return;
  // Rounded up to whole milliseconds and clamped at zero. A deadline 2.3 ms away waits 3 ms; one
  // already past fires at once.
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(*due - PiecedCalls::Clock::now()).count();
  silence_timer_ =
      g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait, 0)), on_silence_due, this);
}

gboolean PageBridge::on_silence_due(gpointer data) {
  auto& bridge = *static_cast<PageBridge*>(data);
  // Cleared before rearming, so watch_silent_calls can start a new timer. G_SOURCE_REMOVE then
  // ends this one.
  bridge.silence_timer_ = 0;
  bridge.watch_silent_calls();
  return G_SOURCE_REMOVE;
}

void PageBridge::on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  // Each time a load starts, any pieced calls this view has not finished are given up.
  if (event != WEBKIT_LOAD_STARTED) return;
  auto& bridge = *static_cast<const View*>(data)->bridge;
  bridge.pieced_.give_up_from(web_view, bridge.lanes_);
}

void PageBridge::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer data) {
  const auto& view = *static_cast<const View*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Messages that are not strings are ignored.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  view.bridge->handle_message(view, text);
  g_free(text);
}

void PageBridge::handle_message(const View& view, const std::string& text) {
  auto message = read_page_message(text, call_key_);
  // A refused message is answered through its error callback, with the refusal text as the value.
  if (auto* refusal = std::get_if<MessageRefusal>(&message)) {
    answer_in_page(view.web_view, refusal->error, Json(refusal->text));
    return;
  }
  auto* received = std::get_if<MessageCall>(&message);
  // A message that is neither a refusal nor a call is dropped without an answer.
  if (!received) return;
  PageCall call;
  call.command = std::move(received->command);
  call.headers = std::move(received->headers);
  call.body = std::move(received->body);
  WebKitWebView* web_view = view.web_view;
  // The reply keeps the view alive until the answer has been run in the page.
  g_object_ref(web_view);
  Runtime* runtime = &runtime_;
  call.reply = Reply([web_view, runtime, callback = received->callback, error = received->error](
                         bool ok, ReplyPayload answer) {
    runtime->post([web_view, ok, callback, error, answer = std::move(answer)] {
      // ok picks the success callback; otherwise the error callback gets the answer.
      answer_in_page(web_view, ok ? callback : error, answer);
      g_object_unref(web_view);
    });
  });
  // The body came inline with the message, so the ticket is readied at once, with no read off the
  // loop.
  const auto ticket = lanes_.arrive(call.command);
  lanes_.ready(ticket, [this, call = std::move(call), source = source_of(view)]() mutable {
    runtime_.handle_page_call(std::move(call), source);
  });
}

}  // namespace shell
