/*
 * Handles the page's "opener" commands. open_url hands a URL to the platform's default handler,
 * but only one that parses and that the caller's URL scope allows. reveal_item_in_dir shows a path
 * that exists in the file manager. Both answer the page only when the platform's callback reports
 * the outcome, and any other command is rejected.
 */
#include "shell/services/opener/opener_service.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "shell/core/acl/url_scope.hpp"
#include "shell/core/app/app.hpp"
#include "shell/core/app/platform_port.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/command_key.hpp"
#include "shell/core/os/os_error.hpp"

namespace shell {

std::string_view opener_page_script();  // generated from opener_page.js

namespace {

class OpenerService final : public Service {
 public:
  OpenerService() : Service("opener", opener_page_script()) {}

  void handle(App& app, const std::string& command, PageCall& call) override {
    const CallArgs args(call.body, command);
    if (command == "open_url") {
      auto text = args.string("url");
      if (!text) return call.reply.reject(text.error().message);
      // What is opened is the URL as checked, never the page's text again.
      const auto url = parse_url(text.value());
      // A URL that does not parse is refused with the same message as one the scope does not
      // allow, and that message quotes the page's own text.
      if (!url || !url_scope_allows(call.scope, url.value())) {
        return call.reply.reject(url_open_not_allowed(text.value()).message);
      }
      // The callback holds its own copy of the reply, so the call is settled after handle has
      // returned, with the platform's result.
      app.platform().open_with_default(
          url.value().href(), [reply = call.reply](Result<void> done) { reply.settle(done); });
      return;
    }
    if (command == "reveal_item_in_dir") {
      auto path = args.string("path");
      if (!path) return call.reply.reject(path.error().message);
      struct stat info {};
      // stat is used only to see that the path can be reached, so a missing file is rejected with
      // the description of its errno before the file manager is asked.
      if (::stat(path.value().c_str(), &info) != 0) {
        return call.reply.reject(describe_os_error(errno));
      }
      app.platform().reveal_in_file_manager(
          path.value(), [reply = call.reply](Result<void> done) { reply.settle(done); });
      return;
    }
    call.reply.reject(command_not_found(name(), command));
  }
};

}  // namespace

std::unique_ptr<Service> opener_service() { return std::make_unique<OpenerService>(); }

}  // namespace shell
