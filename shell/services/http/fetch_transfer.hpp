#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "shell/core/ipc/channel.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/ipc/resource_table.hpp"
#include "shell/core/result.hpp"
#include "shell/net/http_client.hpp"
#include "shell/services/http/page_request.hpp"

namespace shell {

// A request of the page from `fetch` until its body has been read or it is
// cancelled. The page names it by the request's resource id.
class FetchRequest final : public Resource {
 public:
  FetchRequest(PageRequest request, CallScope scope);

  // Sends the request on a client of its own and waits, within its head limit,
  // for the final response head; every redirect is checked against the
  // scope before it is followed. Blocks; only once.
  Result<std::unique_ptr<HttpResponse>> send();

  // Any thread: a send or a body read under way fails with kRequestCancelled.
  void cancel() const { cancel_->cancel(); }
  const std::shared_ptr<HttpCancel>& cancel_token() const { return cancel_; }

  // The resource id of the body once the head has come.
  void set_body(ResourceId rid) { body_ = rid; }
  // 0 until then: no resource has that id.
  ResourceId body() const { return body_; }

 private:
  PageRequest request_;
  CallScope scope_;
  std::shared_ptr<HttpCancel> cancel_ = std::make_shared<HttpCancel>();
  std::atomic<bool> sent_ = false;
  std::atomic<ResourceId> body_ = 0;
};

// The body of a response whose head the page has.
class FetchBody final : public Resource {
 public:
  FetchBody(std::shared_ptr<HttpResponse> response, ResourceId request,
            std::shared_ptr<HttpCancel> cancel)
      : response_(std::move(response)), request_(request), cancel_(std::move(cancel)) {}

  // Hands the body to the page's channel in pieces of at most piece_size
  // bytes, each followed by the flag byte 0, then the single byte 1, then the
  // channel's end. No more than window pieces wait for the page at a time:
  // the body flows at the page's pace and is never held whole. Blocks until
  // the body has ended or failed; a failure ends the channel too.
  Result<void> stream_to(const Channel& channel, std::size_t piece_size, std::size_t window);

  ResourceId request() const { return request_; }

 private:
  std::mutex reading_;
  std::shared_ptr<HttpResponse> response_;
  ResourceId request_;
  std::shared_ptr<HttpCancel> cancel_;
};

// What fetch_send answers: the head, with the body's resource id.
Json response_head(const HttpResponse& response, ResourceId body);

}  // namespace shell
