#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/acl/url.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/result.hpp"

namespace shell {

// The CA bundle of the build (its EXTRA_CA_FILE setting), empty for none.
std::string build_extra_ca_file();

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Header names compare without case.
bool same_header_name(std::string_view a, std::string_view b);

// The failure of a request ended through HttpCancel.
inline constexpr std::string_view kRequestCancelled = "Request cancelled";

// Ends a request from any thread: a wait for its head or a read of its body
// stops at once and fails with kRequestCancelled.
class HttpCancel {
 public:
  void cancel();
  bool cancelled() const;
  // How the transfer is woken from a wait; it clears this before it ends.
  void set_wakeup(std::function<void()> wakeup);

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::function<void()> wakeup_;
};

// What a whole-body read holds at most unless the client is told otherwise.
inline constexpr std::size_t kLargestWholeBody = std::size_t{64} << 20;

// A blocking HTTP client: TLS with verified peer and host, the proxy
// environment honoured, at most 10 redirects, a request begun on https never
// led to anything else, "Accept: */*" as its only default header (no
// User-Agent, no Accept-Encoding), bodies taken as sent.
struct HttpClientSettings {
  // A CA bundle trusted besides the system's roots; empty: system roots only.
  std::string extra_ca_file = build_extra_ca_file();
  // From sending a request to its final response head, redirects included.
  std::chrono::milliseconds head_limit{30'000};
  // For each whole-body read, from its start.
  std::chrono::milliseconds body_limit{30'000};
  // For each connection to be made; nothing: curl's own.
  std::optional<std::chrono::milliseconds> connect_limit;
  long max_redirects = 10;
  // The time read_some may spend waiting for pieces, counted over all its
  // calls on one response; nothing: no limit (HttpCancel ends a wait).
  std::optional<std::chrono::milliseconds> pieces_limit;
  // The most a whole-body read (read_bytes, read_text) holds: a body announced
  // or grown beyond it fails the read before more is taken in.
  std::size_t largest_body = kLargestWholeBody;
  // Asked before a redirect is followed, with the URL it leads to; a failure
  // ends the request with that failure, before anything reaches the target.
  std::function<Result<void>(const Url&)> redirect_check;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;

  // Replaces a header of the same name (compared without case).
  void set_header(std::string name, std::string value);
  // The body is text as one JSON string; "Content-Type: application/json"
  // only when no Content-Type is set yet.
  void set_json_body(std::string_view text);
};

// A response whose head has arrived; the body is read on request only.
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  virtual std::uint16_t status() const = 0;
  // The status line's reason phrase; empty when it has none.
  virtual const std::string& status_text() const = 0;
  // Where the final response came from, after redirects.
  virtual const std::string& url() const = 0;
  // The final response's headers, in the order they came.
  virtual const HttpHeaders& headers() const = 0;
  // The whole body, within the client's body time and size limits.
  virtual Result<Bytes> read_bytes() = 0;
  // The next piece of the body, at most max bytes, as soon as some has come;
  // an empty piece once the body has ended. No more than max bytes are held
  // between reads, and a read has no time limit: HttpCancel ends a wait.
  virtual Result<Bytes> read_some(std::size_t max) = 0;

  // A header of the final response, compared without case.
  std::optional<std::string> header(std::string_view name) const;
  // The announced Content-Length; nothing when absent or not a number, the
  // largest value for digits beyond it.
  std::optional<std::uint64_t> content_length() const;
  // The body decoded by the charset of its Content-Type (see decode_body_text).
  Result<std::string> read_text();
};

class HttpClient {
 public:
  static Result<HttpClient> create(HttpClientSettings settings = {});
  // Sends the request and waits for the final response head.
  Result<std::unique_ptr<HttpResponse>> send(HttpRequest request,
                                             std::shared_ptr<HttpCancel> cancel = nullptr) const;
  Result<std::unique_ptr<HttpResponse>> get(std::string url) const;

 private:
  explicit HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}
  HttpClientSettings settings_;
};

}  // namespace shell
