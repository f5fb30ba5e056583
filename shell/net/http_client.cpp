#include "shell/net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "shell/core/json_text.hpp"
#include "shell/net/text_decoding.hpp"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

// now + limit, saturating, so that milliseconds::max() means no limit.
Clock::time_point deadline_after(std::chrono::milliseconds limit) {
  const auto now = Clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  return limit >= room ? Clock::time_point::max() : now + limit;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// One transfer driven by curl's multi interface, so that the head and the
// body can be waited for separately, each against its own limit.
class CurlResponse final : public HttpResponse {
 public:
  CurlResponse(HttpClientSettings settings, const HttpRequest& request)
      : settings_(std::move(settings)), url_(request.url), body_to_send_(request.body) {}

  ~CurlResponse() override {
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    if (headers_to_send_) curl_slist_free_all(headers_to_send_);
  }

  Result<void> start(const HttpRequest& request) {
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (!multi_ || !easy_) return fail("failed to create the HTTP client");
    error_text_[0] = '\0';
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, settings_.max_redirects);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // CAINFO is added to the system's hashed certificate folder, which
    // curl keeps as its CA path.
    if (!settings_.extra_ca_file.empty()) {
      curl_easy_setopt(easy_, CURLOPT_CAINFO, settings_.extra_ca_file.c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlResponse::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlResponse::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (settings_.receive_buffer > 0) {
      curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, settings_.receive_buffer);
    }

    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
      has_content_type = has_content_type || same_name(name, "Content-Type");
      headers_to_send_ = curl_slist_append(headers_to_send_, (name + ": " + value).c_str());
    }
    if (request.method == "GET") {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else {
      if (request.method == "POST") {
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      } else {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      }
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_to_send_.data());
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(body_to_send_.size()));
      // curl would add a form Content-Type and an Expect handshake of its own.
      if (!has_content_type)
        headers_to_send_ = curl_slist_append(headers_to_send_, "Content-Type:");
      headers_to_send_ = curl_slist_append(headers_to_send_, "Expect:");
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_to_send_);

    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
      return fail("failed to create the HTTP client");
    }
    return drive_until([this] { return head_done_; }, deadline_after(settings_.head_limit));
  }

  std::uint16_t status() const override { return status_; }

  std::optional<std::string> header(std::string_view name) const override {
    for (const auto& [key, value] : headers_) {
      if (same_name(key, name)) return value;
    }
    return std::nullopt;
  }

  Result<Bytes> read_bytes() override {
    if (body_taken_) return fail("the response body was already read");
    body_taken_ = true;
    // Sized up front by the announced length, but no further than a bound: a
    // length the server merely claims must not fail the allocation.
    constexpr curl_off_t kLargestReserve = 64 << 20;
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) body_.reserve(static_cast<std::size_t>(std::min(length, kLargestReserve)));
    if (auto done = drive_until([] { return false; }, deadline_after(settings_.body_limit));
        !done) {
      return done.error();
    }
    return std::move(body_);
  }

  Result<void> read_chunks(const ChunkSink& on_chunk) override {
    if (body_taken_) return fail("the response body was already read");
    body_taken_ = true;
    // What arrived together with the head goes first.
    if (!body_.empty()) {
      auto taken = on_chunk(body_);
      Bytes().swap(body_);
      if (!taken) return taken;
    }
    sink_ = &on_chunk;
    auto done = drive_until([] { return false; }, deadline_after(settings_.body_limit));
    sink_ = nullptr;
    if (!sink_outcome_) return sink_outcome_;
    return done;
  }

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& response = *static_cast<CurlResponse*>(self);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      response.headers_.clear();
      response.body_.clear();
      response.location_seen_ = false;
    } else if (trimmed(line).empty()) {
      response.on_head_end();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      const auto name = trimmed(line.substr(0, colon));
      response.location_seen_ = response.location_seen_ || same_name(name, "Location");
      response.headers_.emplace_back(std::string(name),
                                     std::string(trimmed(line.substr(colon + 1))));
    }
    return size * count;
  }

  void on_head_end() {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    // An interim answer, or a redirect that curl is about to follow, is not
    // the response the caller waits for.
    if (code >= 100 && code < 200) return;
    if (code >= 300 && code < 400 && code != 304 && location_seen_) return;
    status_ = static_cast<std::uint16_t>(code);
    head_done_ = true;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& response = *static_cast<CurlResponse*>(self);
    if (response.sink_) {
      response.sink_outcome_ =
          (*response.sink_)(std::span(reinterpret_cast<const std::uint8_t*>(data), size * count));
      // Any other count than the one handed over makes curl stop the transfer.
      return response.sink_outcome_ ? size * count : 0;
    }
    response.body_.insert(response.body_.end(), reinterpret_cast<std::uint8_t*>(data),
                          reinterpret_cast<std::uint8_t*>(data) + size * count);
    return size * count;
  }

  std::string transfer_error(CURLcode code) const {
    std::string reason = error_text_[0] ? error_text_ : curl_easy_strerror(code);
    return "error sending request for url (" + url_ + "): " + reason;
  }

  // Drives the transfer until enough or its end; the end with an error, or
  // the deadline, is a failure.
  template <class Enough>
  Result<void> drive_until(Enough enough, Clock::time_point deadline) {
    while (!finished_) {
      if (enough()) return {};
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        return fail("error sending request for url (" + url_ + ")");
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          finished_ = true;
          outcome_ = message->data.result;
        }
      }
      if (finished_ || enough()) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        return fail("error sending request for url (" + url_ + "): operation timed out");
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<long long>(left, 1000)),
                      nullptr);
    }
    // A transfer that failed after the head arrived fails the body's read,
    // not the head's wait.
    if (enough()) return {};
    if (finished_ && outcome_ != CURLE_OK) return fail(transfer_error(outcome_));
    if (!head_done_) return fail("error sending request for url (" + url_ + "): no response");
    return {};
  }

  const HttpClientSettings settings_;
  std::string url_;
  std::string body_to_send_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_to_send_ = nullptr;
  char error_text_[CURL_ERROR_SIZE];
  std::vector<std::pair<std::string, std::string>> headers_;
  Bytes body_;
  bool location_seen_ = false;
  bool head_done_ = false;
  bool finished_ = false;
  bool body_taken_ = false;
  const ChunkSink* sink_ = nullptr;
  Result<void> sink_outcome_;
  CURLcode outcome_ = CURLE_OK;
  std::uint16_t status_ = 0;
};

}  // namespace

std::string build_extra_ca_file() { return SHELL_EXTRA_CA_FILE; }

void HttpRequest::set_header(std::string name, std::string value) {
  std::erase_if(headers, [&](const auto& header) { return same_name(header.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

void HttpRequest::set_json_body(std::string_view text) {
  body = json_string_literal(text);
  const bool has_content_type = std::any_of(headers.begin(), headers.end(), [](const auto& h) {
    return same_name(h.first, "Content-Type");
  });
  if (!has_content_type) headers.emplace_back("Content-Type", "application/json");
}

Result<std::string> HttpResponse::read_text() {
  const auto content_type = header("Content-Type");
  auto bytes = read_bytes();
  if (!bytes) return bytes.error();
  return decode_body_text(bytes.value(),
                          content_type ? content_type_charset(*content_type) : std::nullopt);
}

Result<HttpClient> HttpClient::create(HttpClientSettings settings) {
  // curl's global state is set up once, the first time a client is made.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) {
    return fail(std::string("failed to create the HTTP client: ") +
                curl_easy_strerror(initialised));
  }
  return HttpClient(std::move(settings));
}

Result<std::unique_ptr<HttpResponse>> HttpClient::send(const HttpRequest& request) const {
  auto response = std::make_unique<CurlResponse>(settings_, request);
  if (auto started = response->start(request); !started) return started.error();
  return std::unique_ptr<HttpResponse>(std::move(response));
}

Result<std::unique_ptr<HttpResponse>> HttpClient::get(std::string url) const {
  HttpRequest request;
  request.url = std::move(url);
  return send(request);
}

}  // namespace shell
