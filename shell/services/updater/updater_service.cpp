#include "shell/services/updater/updater_service.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "shell/core/app/app.hpp"
#include "shell/core/app/executor.hpp"
#include "shell/core/app/platform_port.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/channel.hpp"
#include "shell/core/ipc/command_key.hpp"
#include "shell/core/os/replace_file.hpp"
#include "shell/services/updater/linux_install.hpp"
#include "shell/services/updater/minisign.hpp"
#include "shell/services/updater/package_download.hpp"
#include "shell/services/updater/release_version.hpp"

namespace shell {
namespace {

// The updater sets no time limit of its own; this stands for none.
constexpr std::chrono::milliseconds kNoLimit = std::chrono::hours(24 * 365);

// A release found by check, kept for its download.
struct UpdateResource final : Resource {
  AvailableUpdate update;
  explicit UpdateResource(AvailableUpdate u) : update(std::move(u)) {}
};

// A downloaded package whose signature has been verified.
struct VerifiedPackage final : Resource {
  Bytes bytes;
  explicit VerifiedPackage(Bytes b) : bytes(std::move(b)) {}
};

// The caller's headers, with Accept defaulted and the service's User-Agent.
Result<HttpHeaders> request_headers(const CallArgs& args, std::string_view accept,
                                    const std::string& user_agent) {
  HttpHeaders headers;
  auto given = args.member("headers");
  if (given && !given.value()->is_null()) {
    if (!given.value()->is_object()) {
      return args.invalid("headers", invalid_type(*given.value(), "a map"));
    }
    for (const auto& [name, value] : given.value()->items()) {
      if (!value.is_string()) return args.invalid("headers", invalid_type(value, "a string"));
      headers.emplace_back(name, value.get<std::string>());
    }
  }
  HttpRequest request;
  request.headers = std::move(headers);
  const bool has_accept =
      std::any_of(request.headers.begin(), request.headers.end(),
                  [](const auto& h) { return same_header_name(h.first, "Accept"); });
  if (!has_accept) request.set_header("Accept", std::string(accept));
  request.set_header("User-Agent", user_agent);
  return request.headers;
}

Json check_answer(ResourceId rid, const SemanticVersion& current, const AvailableUpdate& update) {
  const auto& manifest = update.manifest;
  return {{"rid", rid},
          {"currentVersion", version_text(current)},
          {"version", version_text(manifest.version)},
          {"date", manifest.pub_date ? Json(*manifest.pub_date) : Json(nullptr)},
          {"body", manifest.notes ? Json(*manifest.notes) : Json(nullptr)},
          {"rawJson", update.raw_json}};
}

// With the new executable in place: the shell lets go of the tray icon and
// the page's objects, the new executable starts with the program's own
// arguments, and the process ends at once with exit code 0, not through the
// orderly exit, as an installer's start does. The install's call stays
// unanswered, and whether the start worked is not waited for.
void relaunch(App& app, const std::string& executable, const Reply& unanswered) {
  (void)unanswered;
  app.platform().clear_tray_icons();
  app.resources().clear();
  std::vector<std::string> argv = app.arguments();
  if (argv.empty()) argv.emplace_back();
  argv.front() = executable;
  (void)app.platform().spawn_detached(argv);
  app.platform().exit_now(0);
}

}  // namespace

// One install at a time; after one has put its version in place the process
// is ending, and a second (from another toast's Update) must not start
// writing beside the executable.
struct UpdaterService::InstallGate {
  std::mutex mutex;
  bool done = false;
};

namespace {

// Puts verified bytes in place of the program; answers only a failure.
void install_package(App& app, UpdaterService::InstallGate& gate, const Bytes& package,
                     const Reply& reply) {
  std::lock_guard lock(gate.mutex);
  if (gate.done) return;
  const std::string& executable = app.executable_path();
  if (auto installed = install_linux_executable(package, executable); !installed) {
    return reply.reject(installed.error().message);
  }
  gate.done = true;
  app.executor().post_to_loop([&app, executable, reply] { relaunch(app, executable, reply); });
}

}  // namespace

UpdaterService::UpdaterService(HttpClientSettings http, UpdateTarget target)
    : Service("updater"),
      http_(std::move(http)),
      target_(std::move(target)),
      install_gate_(std::make_shared<InstallGate>()) {
  http_.head_limit = kNoLimit;
  http_.body_limit = kNoLimit;
}

Result<void> UpdaterService::setup(App& app, const Json* settings) {
  auto config = read_updater_entry(settings);
  if (!config) return config.error();
  config_ = std::move(config).value();
  const auto& package = app.context().package;
  user_agent_ = package.name + "-updater/" + version_text(package.version);
  // An install killed part-way may have left its new executable beside the
  // old one; on a large package that is hundreds of MB.
  app.executor().run([executable = app.executable_path()] { remove_leftover_copies(executable); });
  return {};
}

void UpdaterService::handle(App& app, const std::string& command, PageCall& call) {
  if (command == "check") return check(app, call);
  if (command == "download") return download(app, call, false);
  if (command == "download_and_install") return download(app, call, true);
  if (command == "install") return install(app, call);
  call.reply.reject(command_not_found(name(), command));
}

void UpdaterService::check(App& app, PageCall& call) {
  auto headers = request_headers(CallArgs(call.body, "check"), "application/json", user_agent_);
  if (!headers) return call.reply.reject(headers.error().message);
  auto endpoints = updater_endpoints(config_);
  if (!endpoints) return call.reply.reject(endpoints.error().message);
  UpdateCheckRequest request{std::move(endpoints).value(), app.context().package.version, target_,
                             std::move(headers).value()};
  app.executor().run_long([&app, http = http_, request = std::move(request), reply = call.reply] {
    auto client = HttpClient::create(http);
    if (!client) return reply.reject(client.error().message);
    auto found = check_for_update(client.value(), request);
    if (!found) return reply.reject(found.error().message);
    if (!found.value()) return reply.resolve(nullptr);
    auto resource = std::make_shared<UpdateResource>(std::move(*found.value()));
    const ResourceId rid = app.resources().add(resource);
    reply.resolve(check_answer(rid, request.current_version, resource->update));
  });
}

void UpdaterService::download(App& app, PageCall& call, bool then_install) {
  const CallArgs args(call.body, then_install ? "download_and_install" : "download");
  auto update = args.resource<UpdateResource>("rid", app.resources());
  if (!update) return call.reply.reject(update.error().message);
  auto channel = args.channel("onEvent", app, call.window);
  if (!channel) return call.reply.reject(channel.error().message);
  auto headers = request_headers(args, "application/octet-stream", user_agent_);
  if (!headers) return call.reply.reject(headers.error().message);

  HttpRequest request;
  request.url = update.value()->update.package.url;
  request.headers = std::move(headers).value();
  app.executor().run_long([&app, http = http_, pubkey = config_.pubkey, gate = install_gate_,
                           update = std::move(update).value(), then_install,
                           channel = std::move(channel).value(), request = std::move(request),
                           reply = call.reply] {
    auto client = HttpClient::create(http);
    if (!client) return reply.reject(client.error().message);
    auto package = download_package(client.value(), request,
                                    [&channel](Json event) { channel.send(std::move(event)); });
    channel.close();
    if (!package) return reply.reject(package.error().message);
    // Nothing of the package is kept, let alone written, unless it verifies.
    if (auto verified =
            verify_update_signature(package.value(), update->update.package.signature, pubkey);
        !verified) {
      return reply.reject(verified.error().message);
    }
    if (!then_install) {
      return reply.resolve(
          app.resources().add(std::make_shared<VerifiedPackage>(std::move(package).value())));
    }
    install_package(app, *gate, package.value(), reply);
  });
}

void UpdaterService::install(App& app, PageCall& call) {
  const CallArgs args(call.body, "install");
  // Both ids are read before either is looked up.
  auto update_rid = args.u32("updateRid");
  if (!update_rid) return call.reply.reject(update_rid.error().message);
  auto bytes_rid = args.u32("bytesRid");
  if (!bytes_rid) return call.reply.reject(bytes_rid.error().message);
  if (auto update = app.resources().find_as<UpdateResource>(update_rid.value()); !update) {
    return call.reply.reject(update.error().message);
  }
  auto package = app.resources().find_as<VerifiedPackage>(bytes_rid.value());
  if (!package) return call.reply.reject(package.error().message);
  app.executor().run([&app, gate = install_gate_, package = std::move(package).value(),
                      reply = call.reply] { install_package(app, *gate, package->bytes, reply); });
}

std::unique_ptr<Service> updater_service() { return std::make_unique<UpdaterService>(); }

}  // namespace shell
