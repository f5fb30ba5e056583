#pragma once

#include <memory>
#include <string>

#include "shell/core/app/service.hpp"
#include "shell/services/http/page_request.hpp"

namespace shell {

// "http": the page's HTTP requests, each on a client of its own, within the
// URL scope of its calls. fetch prepares a request, fetch_send waits for its
// head, fetch_read_body streams its body to a channel, fetch_cancel ends it.
class PageHttpService final : public Service {
 public:
  explicit PageHttpService(PageRequestDefaults defaults);

  Result<void> setup(App& app, const Json* settings) override;
  void handle(App& app, const std::string& command, PageCall& call) override;

 private:
  void fetch(App& app, PageCall& call);
  void fetch_send(App& app, PageCall& call);
  void fetch_read_body(App& app, PageCall& call);
  void fetch_cancel(App& app, PageCall& call);

  PageRequestDefaults defaults_;
};

std::unique_ptr<Service> page_http_service();

}  // namespace shell
