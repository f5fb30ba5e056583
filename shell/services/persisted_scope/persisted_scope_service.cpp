#include "shell/services/persisted_scope/persisted_scope_service.hpp"

#include <mutex>

#include "shell/core/app/app.hpp"
#include "shell/core/app/executor.hpp"
#include "shell/core/app/startup.hpp"
#include "shell/core/ipc/command_key.hpp"
#include "shell/services/fs/runtime_scope.hpp"
#include "shell/services/persisted_scope/persisted_scope_file.hpp"

namespace shell {
namespace {

// Keeps the file-system grants of the operator's picks across restarts. The
// page has no command here: it could otherwise grant itself paths.
class PersistedScopeService final : public Service {
 public:
  PersistedScopeService() : Service("persisted-scope") {}
  ~PersistedScopeService() override {
    if (scope_) scope_->set_listener(nullptr);
  }

  Result<void> setup(App& app, const Json*) override {
    scope_ = fs_runtime_scope(app);
    if (!scope_) return {};
    auto path = persisted_scope_path(app.context().config.identity);
    if (!path) {
      print_error_line("The persisted scope has no place: " + path.error().message);
      return {};
    }
    path_ = path.value();
    // Before anything is allowed: deny wins, so no grant can reach the file.
    scope_->forbid_file(path_);
    if (restore()) save();
    // A pick is answered on the loop; its write waits on the disk elsewhere.
    scope_->set_listener([this, &app] { app.executor().run([this] { save(); }); });
    return {};
  }

  void handle(App&, const std::string& command, PageCall& call) override {
    call.reply.reject(command_not_found(name(), command));
  }

 private:
  // True when a saved scope was read back. A missing file is left missing
  // until the first grant; one that is there but cannot be used is left as
  // it is until the next grant replaces it.
  bool restore() {
    auto saved = read_persisted_scope(path_);
    if (!saved) {
      print_error_line("Ignoring the persisted scope " + path_ + ": " + saved.error().message);
      return false;
    }
    if (!saved.value()) return false;
    scope_->restore(*saved.value());
    return true;
  }

  // Each write takes the entries as they are when it runs, so writes that
  // overlap still leave the latest state on disk.
  void save() {
    std::lock_guard lock(write_mutex_);
    if (auto written = write_persisted_scope(path_, scope_->entries()); !written) {
      print_error_line("Failed to save the persisted scope " + path_ + ": " +
                       written.error().message);
    }
  }

  std::shared_ptr<RuntimeScope> scope_;
  std::string path_;
  std::mutex write_mutex_;
};

}  // namespace

std::unique_ptr<Service> persisted_scope_service() {
  return std::make_unique<PersistedScopeService>();
}

}  // namespace shell
