/*
 * Serves the page's "http" commands over the app's resource table. fetch turns the call's
 * clientConfig into a FetchRequest and answers its resource id. fetch_send sends it on a long task
 * and, back on the loop, adds a FetchBody and answers the head with the body's id. fetch_read_body
 * streams that body into a channel and then closes both resources, while fetch_cancel cancels and
 * closes them at any point. fetch_send and fetch_read_body check their arguments and find their
 * resources before their long tasks start.
 */
#include "shell/services/http/page_http_service.hpp"

#include "shell/core/app/app.hpp"
#include "shell/core/app/executor.hpp"
#include "shell/core/app/page_origin.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/command_key.hpp"
#include "shell/services/http/fetch_transfer.hpp"

namespace shell {
namespace {

// Large enough that a big body costs the page few messages, small enough
// that little of it is held at once: at most kPiecesWaiting pieces wait for
// the page while the next one is read.
constexpr std::size_t kPieceSize = 1 << 20;
// With 1 MiB pieces, at most two of them wait for the page while a third is read.
constexpr std::size_t kPiecesWaiting = 2;

}  // namespace

PageHttpService::PageHttpService(PageRequestDefaults defaults)
    : Service("http"), defaults_(std::move(defaults)) {}

Result<void> PageHttpService::setup(App& app, const Json*) {
  if (defaults_.user_agent.empty()) {
    const auto& context = app.context();
    // A package "notes" at version "1.2" gives "notes-http/1.2"; a user agent already set in the
    // defaults is kept.
    defaults_.user_agent = context.package.name + "-http/" + context.config.identity.version;
  }
  return {};
}

void PageHttpService::handle(App& app, const std::string& command, PageCall& call) {
  if (command == "fetch") return fetch(app, call);
  if (command == "fetch_send") return fetch_send(app, call);
  if (command == "fetch_read_body") return fetch_read_body(app, call);
  if (command == "fetch_cancel") return fetch_cancel(app, call);
  call.reply.reject(command_not_found(name(), command));
}

// The waits for a server run as long tasks, so that a slow one never holds
// up the short work of other services; what they change in the resource
// table goes back through the loop.

void PageHttpService::fetch(App& app, PageCall& call) {
  // defaults are copied and the body moved into the task, so the task works on its own copies
  // after this call has returned.
  app.executor().run([&app, defaults = defaults_, body = std::move(call.body), scope = call.scope,
                      reply = call.reply] {
    auto request = build_page_request(CallArgs(body, "fetch"), scope, defaults);
    if (!request) return reply.reject(request.error().message);
    auto resource = std::make_shared<FetchRequest>(std::move(request.value()), scope);
    reply.resolve(app.resources().add(std::move(resource)));
  });
}

void PageHttpService::fetch_send(App& app, PageCall& call) {
  auto rid = CallArgs(call.body, "fetch_send").u32("rid");
  if (!rid) return call.reply.reject(rid.error().message);
  auto found = app.resources().find_as<FetchRequest>(rid.value());
  if (!found) return call.reply.reject(found.error().message);
  Executor& executor = app.executor();
  executor.run_long(
      [&app, &executor, request = std::move(found).value(), rid = rid.value(), reply = call.reply] {
        auto sent = request->send();
        std::shared_ptr<HttpResponse> response;
        // Turned into a shared pointer because the loop task, the FetchBody and response_head all
        // use the same response.
        if (sent) response = std::move(sent.value());
        executor.post_to_loop(
            [&app, request, rid, reply, response, error = sent ? Error{} : sent.error()] {
              if (!response) {
                // A failed send closes the request, so its id cannot be used again.
                app.resources().close(rid);
                return reply.reject(error.message);
              }
              // Given the request's cancel token, so fetch_cancel on the request also stops a body
              // read under way.
              auto body = std::make_shared<FetchBody>(response, rid, request->cancel_token());
              const ResourceId body_rid = app.resources().add(body);
              // Records the body's id so that fetch_cancel can close it together with the request.
              request->set_body(body_rid);
              reply.resolve(response_head(*response, body_rid));
            });
      });
}

void PageHttpService::fetch_read_body(App& app, PageCall& call) {
  const CallArgs args(call.body, "fetch_read_body");
  auto rid = args.u32("rid");
  if (!rid) return call.reply.reject(rid.error().message);
  auto body = app.resources().find_as<FetchBody>(rid.value());
  if (!body) return call.reply.reject(body.error().message);
  auto channel = args.channel("streamChannel", app, call.window);
  if (!channel) return call.reply.reject(channel.error().message);
  Executor& executor = app.executor();
  executor.run_long([&app, &executor, body = std::move(body).value(), rid = rid.value(),
                     channel = std::move(channel).value(), reply = call.reply] {
    // The reply settles with the stream's own result, success or failure, before the cleanup is
    // posted to the loop.
    reply.settle(body->stream_to(channel, kPieceSize, kPiecesWaiting));
    executor.post_to_loop([&app, rid, request = body->request()] {
      // Body and request are closed after streaming whether it succeeded or not, so a body can be
      // read only once.
      app.resources().close(rid);
      app.resources().close(request);
    });
  });
}

void PageHttpService::fetch_cancel(App& app, PageCall& call) {
  auto rid = CallArgs(call.body, "fetch_cancel").u32("rid");
  if (!rid) return call.reply.reject(rid.error().message);
  // A request that has already ended has nothing left to cancel.
  if (auto request = app.resources().get_as<FetchRequest>(rid.value())) {
    request->cancel();
    app.resources().close(rid.value());
    // body() is 0 before the head has come, so only a body that exists is closed.
    if (request->body()) app.resources().close(request->body());
  }
  call.reply.resolve(nullptr);
}

std::unique_ptr<Service> page_http_service() {
  PageRequestDefaults defaults;
  // user_agent stays empty here, so setup supplies one from the package.
  defaults.origin = kPageOrigin;
  return std::make_unique<PageHttpService>(std::move(defaults));
}

}  // namespace shell
