#pragma once

#include <memory>
#include <string>

#include "shell/core/app/service.hpp"
#include "shell/net/http_client.hpp"
#include "shell/services/updater/update_check.hpp"
#include "shell/services/updater/updater_entry.hpp"

namespace shell {

// "updater": offers newer releases from the configured manifest, downloads a
// release's package into memory with progress on a channel, verifies its
// minisign signature against the configured key, and only then installs it.
// check keeps an available update as a resource; download keeps the verified
// package as one; install and download_and_install end the program when they
// succeed.
class UpdaterService final : public Service {
 public:
  explicit UpdaterService(HttpClientSettings http = HttpClientSettings{},
                          UpdateTarget target = current_update_target());

  Result<void> setup(App& app, const Json* settings) override;
  void handle(App& app, const std::string& command, PageCall& call) override;

  struct InstallGate;

 private:
  void check(App& app, PageCall& call);
  void download(App& app, PageCall& call, bool then_install);
  void install(App& app, PageCall& call);

  HttpClientSettings http_;
  UpdateTarget target_;
  UpdaterEntry config_;
  std::string user_agent_;
  std::shared_ptr<InstallGate> install_gate_;
};

std::unique_ptr<Service> updater_service();

}  // namespace shell
