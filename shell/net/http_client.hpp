#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/invoke.hpp"
#include "shell/core/result.hpp"

namespace shell {

// The CA bundle of the build (its EXTRA_CA_FILE setting), empty for none.
std::string build_extra_ca_file();

// A blocking HTTP client: TLS with verified peer and host, the proxy
// environment honoured, at most 10 redirects, "Accept: */*" as its only
// default header (no User-Agent, no Accept-Encoding), bodies taken as sent.
struct HttpClientSettings {
  // A CA bundle trusted besides the system's roots; empty: system roots only.
  std::string extra_ca_file = build_extra_ca_file();
  // From sending a request to its final response head.
  std::chrono::milliseconds head_limit{30'000};
  // For each whole-body read, from its start. milliseconds::max(): none.
  std::chrono::milliseconds body_limit{30'000};
  long max_redirects = 10;
  // Bytes curl reads at once, and so the largest chunk read_chunks hands
  // over; 0: curl's own default.
  long receive_buffer = 0;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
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
  // A header of the final response, compared without case.
  virtual std::optional<std::string> header(std::string_view name) const = 0;
  virtual Result<Bytes> read_bytes() = 0;
  // Hands the body over chunk by chunk as it arrives, keeping none of it. A
  // failure of on_chunk stops the transfer and is the answer.
  using ChunkSink = std::function<Result<void>(std::span<const std::uint8_t> chunk)>;
  virtual Result<void> read_chunks(const ChunkSink& on_chunk) = 0;
  // The body decoded by the charset of its Content-Type (see decode_body_text).
  Result<std::string> read_text();
};

class HttpClient {
 public:
  static Result<HttpClient> create(HttpClientSettings settings = {});
  // Sends the request and waits for the final response head.
  Result<std::unique_ptr<HttpResponse>> send(const HttpRequest& request) const;
  Result<std::unique_ptr<HttpResponse>> get(std::string url) const;

 private:
  explicit HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}
  HttpClientSettings settings_;
};

}  // namespace shell
