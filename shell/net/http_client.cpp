#include "shell/net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "shell/core/ipc/json_text.hpp"
#include "shell/net/text_decoding.hpp"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

// What a request holds of its response before the body is read.
constexpr std::size_t kHeldBeforeRead = 1 << 20;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

bool is_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool same_origin(std::string_view from, const Url& to) {
  auto parsed = parse_url(from);
  if (!parsed) return false;
  const Url& a = parsed.value();
  return a.scheme == to.scheme && a.host == to.host && a.port == to.port;
}

void erase_headers(HttpHeaders& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return same_header_name(header.first, name); });
  });
}

// The proxy of a plain-http hop where curl would not find it: curl reads
// only the lower-case http_proxy for http (the upper-case name is what a CGI
// server fills from a request's Proxy header), while a machine's settings
// may give either case. Lower case still comes first; null leaves the
// choice to curl.
const char* upper_case_http_proxy(const std::string& url) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed.value().scheme != "http") return nullptr;
  if (const char* lower = std::getenv("http_proxy"); lower && *lower) return nullptr;
  const char* upper = std::getenv("HTTP_PROXY");
  return upper && *upper ? upper : nullptr;
}

// One request driven by curl's multi interface, so that the head and the
// body can be waited for separately, a wait can be cancelled, and each
// redirect is looked at before it is followed.
class CurlResponse final : public HttpResponse {
 public:
  CurlResponse(HttpClientSettings settings, HttpRequest request, std::shared_ptr<HttpCancel> cancel)
      : settings_(std::move(settings)), request_(std::move(request)), cancel_(std::move(cancel)) {}

  ~CurlResponse() override {
    if (cancel_) cancel_->set_wakeup(nullptr);
    if (multi_ && easy_ && attached_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    if (headers_to_send_) curl_slist_free_all(headers_to_send_);
  }

  Result<void> start() {
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (!multi_ || !easy_) return fail("failed to create the HTTP client");
    if (cancel_) cancel_->set_wakeup([multi = multi_] { curl_multi_wakeup(multi); });
    error_text_[0] = '\0';
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed here, not by curl, so that each target can be
    // checked before anything is sent to it.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // CAINFO is added to the system's hashed certificate folder, which
    // curl keeps as its CA path.
    if (!settings_.extra_ca_file.empty()) {
      curl_easy_setopt(easy_, CURLOPT_CAINFO, settings_.extra_ca_file.c_str());
    }
    if (settings_.connect_limit) {
      curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(std::max<long long>(1, settings_.connect_limit->count())));
    }
    // A proxy's answer to CONNECT is not the response: without this it would
    // end the head with the proxy's status.
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlResponse::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlResponse::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    const auto first = parse_url(request_.url);
    begun_on_https_ = first && first.value().scheme == "https";
    if (auto begun = begin_hop(); !begun) return begun;
    return drive_until([this] { return head_done_; }, Clock::now() + settings_.head_limit);
  }

  std::uint16_t status() const override { return status_; }
  const std::string& status_text() const override { return status_text_; }
  const std::string& url() const override { return request_.url; }
  const HttpHeaders& headers() const override { return headers_; }

  Result<Bytes> read_bytes() override {
    // A HEAD answer announces the length of a body it does not have.
    const std::uint64_t announced = request_.method == "HEAD" ? 0 : content_length().value_or(0);
    if (announced > settings_.largest_body || body_.size() > settings_.largest_body) {
      return too_large();
    }
    hold_at_most_ = std::numeric_limits<std::size_t>::max();
    whole_body_read_ = true;
    resume();
    auto done = drive_until([] { return false; }, Clock::now() + settings_.body_limit);
    if (body_too_large_) return too_large();
    if (!done) return done.error();
    return std::exchange(body_, {});
  }

  Result<Bytes> read_some(std::size_t max) override {
    max = std::max<std::size_t>(max, 1);
    hold_at_most_ = max;
    // The piece handed over took the buffer along; room for the next one at
    // once saves growing it step by step.
    if (body_.capacity() < max) body_.reserve(std::min(max, kHeldBeforeRead));
    while (true) {
      if (cancel_ && cancel_->cancelled()) return fail(std::string(kRequestCancelled));
      if (body_.size() < max) resume();
      if (body_.size() >= max || finished_) break;
      const std::size_t before = body_.size();
      if (auto driven = perform(); !driven) return driven.error();
      if (body_.size() >= max || finished_) break;
      // Hand on what has come as soon as nothing more is ready at once, so
      // that a slow body is not held back to fill a piece.
      if (!body_.empty() && body_.size() == before) break;
      if (body_.size() > before) continue;
      if (auto waited = wait_for_a_piece(); !waited) return waited.error();
    }
    if (body_.empty() && finished_ && outcome_ != CURLE_OK) return fail(transfer_error(outcome_));
    if (body_.size() <= max) return std::exchange(body_, {});
    Bytes piece(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(max));
    body_.erase(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(max));
    return piece;
  }

 private:
  Error too_large() const {
    return fail(sending_error("the body is larger than " +
                              std::to_string(settings_.largest_body >> 20) +
                              " MiB, the most this request takes"));
  }

  // One wait of read_some, within what is left of the pieces' time limit.
  Result<void> wait_for_a_piece() {
    int timeout = 1000;
    if (settings_.pieces_limit) {
      const auto left = *settings_.pieces_limit - pieces_waited_;
      if (left.count() <= 0) return fail(sending_error("operation timed out"));
      timeout = static_cast<int>(std::min<long long>(left.count(), timeout));
    }
    const auto start = Clock::now();
    curl_multi_poll(multi_, nullptr, 0, timeout, nullptr);
    pieces_waited_ += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return {};
  }

  // Sets up and starts the request as request_ now holds it.
  Result<void> begin_hop() {
    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXY, upper_case_http_proxy(request_.url));
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
    const std::string& method = request_.method;
    const bool sends_body = !request_.body.empty() || method == "POST";
    if (method == "HEAD") {
      curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (sends_body) {
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request_.body.size()));
      if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    if (headers_to_send_) curl_slist_free_all(headers_to_send_);
    headers_to_send_ = nullptr;
    bool has_content_type = false;
    for (const auto& [name, value] : request_.headers) {
      has_content_type = has_content_type || same_header_name(name, "Content-Type");
      // "Name;" is curl's way to send a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      headers_to_send_ = curl_slist_append(headers_to_send_, line.c_str());
    }
    if (sends_body) {
      // curl would add a form Content-Type and an Expect handshake of its own.
      if (!has_content_type)
        headers_to_send_ = curl_slist_append(headers_to_send_, "Content-Type:");
      headers_to_send_ = curl_slist_append(headers_to_send_, "Expect:");
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_to_send_);

    headers_.clear();
    body_.clear();
    status_text_.clear();
    location_seen_ = redirect_due_ = head_done_ = finished_ = paused_ = false;
    outcome_ = CURLE_OK;
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
      return fail("failed to create the HTTP client");
    }
    attached_ = true;
    return {};
  }

  Result<void> follow_redirect() {
    redirect_due_ = false;
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    char* target = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target);
    if (!target) return fail(sending_error("the redirect leads nowhere"));
    if (++redirects_ > settings_.max_redirects) return fail(sending_error("too many redirects"));
    auto next = parse_url(target);
    if (!next) return fail(sending_error(next.error().message));
    // A downgrade would hand what was meant to come over TLS to anyone on
    // the way.
    if (begun_on_https_ && next.value().scheme != "https") {
      return fail(
          sending_error("a redirect from https to " + next.value().scheme + " is not followed"));
    }
    if (settings_.redirect_check) {
      if (auto allowed = settings_.redirect_check(next.value()); !allowed) return allowed;
    }

    curl_multi_remove_handle(multi_, easy_);
    attached_ = false;
    const bool to_get = ((code == 301 || code == 302) && request_.method == "POST") ||
                        (code == 303 && request_.method != "GET" && request_.method != "HEAD");
    if (to_get) {
      request_.method = "GET";
      request_.body.clear();
      erase_headers(request_.headers, {"Content-Type", "Content-Length", "Content-Encoding",
                                       "Content-Language", "Content-Location"});
    }
    // Credentials meant for one site are not handed to another.
    if (!same_origin(request_.url, next.value())) {
      erase_headers(request_.headers, {"Authorization", "Cookie"});
    }
    request_.url = next.value().href();
    return begin_hop();
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& response = *static_cast<CurlResponse*>(self);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      response.headers_.clear();
      response.body_.clear();
      response.location_seen_ = false;
      const auto code_start = line.find(' ');
      const auto reason_start =
          code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
      response.status_text_ = reason_start == std::string_view::npos
                                  ? std::string()
                                  : std::string(trimmed(line.substr(reason_start + 1)));
    } else if (trimmed(line).empty()) {
      response.on_head_end();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      const auto name = trimmed(line.substr(0, colon));
      response.location_seen_ = response.location_seen_ || same_header_name(name, "Location");
      response.headers_.emplace_back(std::string(name),
                                     std::string(trimmed(line.substr(colon + 1))));
    }
    return size * count;
  }

  void on_head_end() {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    // An interim answer, or a redirect about to be followed, is not the
    // response the caller waits for.
    if (code >= 100 && code < 200) return;
    if (is_redirect(code) && location_seen_) {
      redirect_due_ = true;
      return;
    }
    status_ = static_cast<std::uint16_t>(code);
    head_done_ = true;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& response = *static_cast<CurlResponse*>(self);
    // A redirect's own body is not the answer.
    if (response.redirect_due_ || !response.head_done_) return size * count;
    if (response.whole_body_read_ &&
        size * count > response.settings_.largest_body - response.body_.size()) {
      response.body_too_large_ = true;
      return 0;  // curl ends the transfer
    }
    if (response.body_.size() >= response.hold_at_most_) {
      response.paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    response.body_.insert(response.body_.end(), reinterpret_cast<std::uint8_t*>(data),
                          reinterpret_cast<std::uint8_t*>(data) + size * count);
    return size * count;
  }

  void resume() {
    if (!paused_) return;
    paused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }

  std::string sending_error(std::string_view reason) const {
    return "error sending request for url (" + request_.url + "): " + std::string(reason);
  }

  std::string transfer_error(CURLcode code) const {
    return sending_error(error_text_[0] ? error_text_ : curl_easy_strerror(code));
  }

  // One turn of curl: moves what is ready, notes the end of the transfer.
  Result<void> perform() {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      return fail("error sending request for url (" + request_.url + ")");
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        finished_ = true;
        outcome_ = message->data.result;
      }
    }
    return {};
  }

  // Drives the request until enough or its end; the end with an error, or
  // the deadline, is a failure.
  template <class Enough>
  Result<void> drive_until(Enough enough, Clock::time_point deadline) {
    while (true) {
      if (cancel_ && cancel_->cancelled()) return fail(std::string(kRequestCancelled));
      if (enough() || finished_) break;
      if (auto driven = perform(); !driven) return driven;
      if (redirect_due_) {
        if (auto followed = follow_redirect(); !followed) return followed;
        continue;
      }
      if (finished_ || enough()) continue;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return fail(sending_error("operation timed out"));
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<long long>(left, 1000)),
                      nullptr);
    }
    // A transfer that failed after the head arrived fails the body's read,
    // not the head's wait.
    if (enough()) return {};
    if (outcome_ != CURLE_OK) return fail(transfer_error(outcome_));
    if (!head_done_) return fail(sending_error("no response"));
    return {};
  }

  const HttpClientSettings settings_;
  HttpRequest request_;
  std::shared_ptr<HttpCancel> cancel_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  bool attached_ = false;
  curl_slist* headers_to_send_ = nullptr;
  char error_text_[CURL_ERROR_SIZE];
  HttpHeaders headers_;
  std::string status_text_;
  Bytes body_;
  std::size_t hold_at_most_ = kHeldBeforeRead;
  long redirects_ = 0;
  bool location_seen_ = false;
  bool redirect_due_ = false;
  bool head_done_ = false;
  bool finished_ = false;
  bool paused_ = false;
  bool begun_on_https_ = false;
  std::chrono::milliseconds pieces_waited_{0};
  bool whole_body_read_ = false;
  bool body_too_large_ = false;
  CURLcode outcome_ = CURLE_OK;
  std::uint16_t status_ = 0;
};

}  // namespace

std::string build_extra_ca_file() { return SHELL_EXTRA_CA_FILE; }

bool same_header_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

void HttpCancel::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (wakeup_) wakeup_();
}

bool HttpCancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void HttpCancel::set_wakeup(std::function<void()> wakeup) {
  std::lock_guard lock(mutex_);
  wakeup_ = std::move(wakeup);
}

void HttpRequest::set_header(std::string name, std::string value) {
  erase_headers(headers, {name});
  headers.emplace_back(std::move(name), std::move(value));
}

void HttpRequest::set_json_body(std::string_view text) {
  body = json_string_literal(text);
  const bool has_content_type = std::any_of(headers.begin(), headers.end(), [](const auto& h) {
    return same_header_name(h.first, "Content-Type");
  });
  if (!has_content_type) headers.emplace_back("Content-Type", "application/json");
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers()) {
    if (same_header_name(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  const auto text = header("Content-Length");
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t length = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, length);
  if (stop != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  if (error != std::errc{}) return std::nullopt;
  return length;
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

Result<std::unique_ptr<HttpResponse>> HttpClient::send(HttpRequest request,
                                                       std::shared_ptr<HttpCancel> cancel) const {
  auto response = std::make_unique<CurlResponse>(settings_, std::move(request), std::move(cancel));
  if (auto started = response->start(); !started) return started.error();
  return std::unique_ptr<HttpResponse>(std::move(response));
}

Result<std::unique_ptr<HttpResponse>> HttpClient::get(std::string url) const {
  HttpRequest request;
  request.url = std::move(url);
  return send(std::move(request));
}

}  // namespace shell
