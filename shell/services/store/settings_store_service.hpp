#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "shell/core/app/app.hpp"
#include "shell/core/app/call_queue.hpp"
#include "shell/core/app/service.hpp"
#include "shell/core/ipc/json.hpp"
#include "shell/services/store/open_stores.hpp"
#include "shell/services/store/settings_store.hpp"

namespace shell {

// "store": key-value stores saved as JSON files under the AppData folder.
// Commands run on the background executor, one at a time in the order they
// arrive; the stores themselves may be used from any thread.
class SettingsStoreService final : public Service {
 public:
  SettingsStoreService() : Service("store") {}

  void handle(App& app, const std::string& command, PageCall& call) override;
  // Every open store is written once more; a failure there is silent, as
  // nobody is left to tell.
  void on_exit(App& app) override;

  OpenStores& open_stores() { return open_stores_; }

 private:
  OpenStores open_stores_;
  CallQueue calls_;
};

std::unique_ptr<Service> settings_store_service();

// The open store of name (resolved as a load resolves it), or nullptr when
// the page has not loaded it in this run. Never touches the disk; any thread.
std::shared_ptr<SettingsStore> store_find_open(App& app, std::string_view name);

// A copy of the key's value, read under the store's lock, or nothing. Any thread.
std::optional<Json> store_get(const SettingsStore& store, const std::string& key);

}  // namespace shell
