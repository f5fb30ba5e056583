/*
 * Carries a page's fetch from a prepared request to a streamed body. FetchRequest::send answers a
 * data URL itself through DataResponse, and otherwise runs an HttpClient whose redirects are held
 * to the call's scope. FetchBody::stream_to then reads the response in pieces and paces them to
 * the page's channel, checking the cancel token it was given. response_head turns the head into
 * the JSON the page receives.
 */
#include "shell/services/http/fetch_transfer.hpp"

#include <algorithm>
#include <condition_variable>

#include "shell/core/acl/url_scope.hpp"
#include "shell/services/http/data_url.hpp"

namespace shell {
namespace {

// The body of a data URL, answered as a server would answer it.
class DataResponse final : public HttpResponse {
 public:
  DataResponse(std::string url, DataUrlBody data)
      : url_(std::move(url)),
        headers_{{"content-type", std::move(data.mime_type)}},
        body_(std::move(data.body)) {}

  std::uint16_t status() const override { return 200; }
  const std::string& status_text() const override { return status_text_; }
  const std::string& url() const override { return url_; }
  const HttpHeaders& headers() const override { return headers_; }
  // Everything not yet taken; the read after that gets an empty piece, which stream_to treats as
  // the end of the body.
  Result<Bytes> read_bytes() override { return read_some(body_.size() - taken_); }
  Result<Bytes> read_some(std::size_t max) override {
    const std::size_t count = std::min(max, body_.size() - taken_);
    Bytes piece(body_.begin() + static_cast<std::ptrdiff_t>(taken_),
                body_.begin() + static_cast<std::ptrdiff_t>(taken_ + count));
    taken_ += count;
    return piece;
  }

 private:
  std::string url_;
  std::string status_text_ = "OK";
  HttpHeaders headers_;
  Bytes body_;
  std::size_t taken_ = 0;
};

// Header bytes are Latin-1 to a page: each byte one character.
std::string latin1_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const unsigned char c : bytes) {
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else {
      // Each byte from 0x80 up becomes the two-byte UTF-8 form of the same code point: 0xE9
      // becomes 0xC3 0xA9, "é".
      text.push_back(static_cast<char>(0xc0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }
  return text;
}

}  // namespace

FetchRequest::FetchRequest(PageRequest request, CallScope scope)
    : request_(std::move(request)), scope_(std::move(scope)) {}

Result<std::unique_ptr<HttpResponse>> FetchRequest::send() {
  // exchange makes a second call fail even from another thread; this call moves request_.http
  // away, so it could not be sent twice.
  if (sent_.exchange(true)) return fail("the request was already sent");
  if (cancel_->cancelled()) return fail(std::string(kRequestCancelled));
  if (request_.url.scheme == "data") {
    auto data = decode_data_url(request_.url);
    if (!data) return data.error();
    return std::unique_ptr<HttpResponse>(
        std::make_unique<DataResponse>(request_.http.url, std::move(data.value())));
  }

  HttpClientSettings settings;
  settings.head_limit = request_.head_limit;
  settings.connect_limit = request_.connect_timeout;
  settings.max_redirects = request_.max_redirections;
  settings.redirect_check = [scope = scope_](const Url& target) -> Result<void> {
    // Only the first URL may be a data URL; every redirect target must stay on http or https and
    // within the scope.
    if (target.scheme != "http" && target.scheme != "https") {
      return fail("scheme " + target.scheme + " not supported");
    }
    if (!url_scope_allows(scope, target)) return url_not_allowed(target.href());
    return {};
  };
  auto client = HttpClient::create(std::move(settings));
  if (!client) return client.error();
  return client.value().send(std::move(request_.http), cancel_);
}

Result<void> FetchBody::stream_to(const Channel& channel, std::size_t piece_size,
                                  std::size_t window) {
  std::lock_guard lock(reading_);
  struct Pace {
    std::mutex mutex;
    std::condition_variable taken;
    std::size_t waiting = 0;
  };
  // Shared, because each piece's callback holds it and may run after this method has returned.
  const auto pace = std::make_shared<Pace>();
  const auto failed = [&](Error error) -> Result<void> {
    channel.close();
    return error;
  };
  while (true) {
    {
      std::unique_lock waiting(pace->mutex);
      // waiting counts pieces sent but not yet taken: with window 2, a third piece is read only
      // after the page has taken one.
      while (pace->waiting >= window) {
        if (cancel_->cancelled()) return failed(fail(std::string(kRequestCancelled)));
        // The page's taking wakes this; a cancel is seen within the period.
        pace->taken.wait_for(waiting, std::chrono::milliseconds(100));
      }
      ++pace->waiting;
    }
    auto piece = response_->read_some(piece_size);
    // A failed read ends the channel without the end byte 1.
    if (!piece) return failed(piece.error());
    if (piece.value().empty()) break;
    // Flag byte 0 marks a data piece; the end marker sent after the loop is the single byte 1.
    piece.value().push_back(0);
    channel.send(std::move(piece.value()), [pace] {
      std::lock_guard taken(pace->mutex);
      --pace->waiting;
      pace->taken.notify_one();
    });
  }
  channel.send(Bytes{1});
  channel.close();
  return {};
}

Json response_head(const HttpResponse& response, ResourceId body) {
  Json headers = Json::array();
  for (const auto& [name, value] : response.headers()) {
    headers.push_back(Json::array({latin1_text(name), latin1_text(value)}));
  }
  return {{"status", response.status()},
          {"statusText", latin1_text(response.status_text())},
          {"url", response.url()},
          {"headers", std::move(headers)},
          {"rid", body}};
}

}  // namespace shell
