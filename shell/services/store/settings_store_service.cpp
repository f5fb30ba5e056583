#include "shell/services/store/settings_store_service.hpp"

#include <functional>
#include <map>

#include "shell/core/call_arguments.hpp"
#include "shell/services/store/store_path.hpp"

namespace shell {
namespace {

using StoreCommand = std::function<Result<Json>(SettingsStore&, const CallArguments&)>;

// After a change to a store that saves on its own, the save's failure is the
// call's failure: the change stays in memory, but the page learns the file
// does not hold it.
Result<Json> saved_if_automatic(SettingsStore& store, Json answer) {
  if (store.auto_save()) {
    if (auto saved = store.save(); !saved) return saved.error();
  }
  return answer;
}

const std::map<std::string, StoreCommand, std::less<>>& store_commands() {
  static const std::map<std::string, StoreCommand, std::less<>> commands = {
      {"get",
       [](SettingsStore& store, const CallArguments& args) -> Result<Json> {
         auto key = args.text("key");
         if (!key) return key.error();
         auto value = store.get(key.value());
         return value ? Json::array({std::move(*value), true}) : Json::array({nullptr, false});
       }},
      {"set",
       [](SettingsStore& store, const CallArguments& args) -> Result<Json> {
         auto key = args.text("key");
         if (!key) return key.error();
         auto value = args.value("value");
         if (!value) return value.error();
         store.set(key.value(), std::move(value.value()));
         return saved_if_automatic(store, nullptr);
       }},
      {"has",
       [](SettingsStore& store, const CallArguments& args) -> Result<Json> {
         auto key = args.text("key");
         if (!key) return key.error();
         return Json(store.has(key.value()));
       }},
      {"delete",
       [](SettingsStore& store, const CallArguments& args) -> Result<Json> {
         auto key = args.text("key");
         if (!key) return key.error();
         const bool existed = store.erase(key.value());
         return saved_if_automatic(store, existed);
       }},
      // The program's stores have no defaults, so a reset empties the table.
      {"clear",
       [](SettingsStore& store, const CallArguments&) -> Result<Json> {
         store.clear();
         return saved_if_automatic(store, nullptr);
       }},
      {"reset",
       [](SettingsStore& store, const CallArguments&) -> Result<Json> {
         store.clear();
         return saved_if_automatic(store, nullptr);
       }},
      {"keys",
       [](SettingsStore& store, const CallArguments&) -> Result<Json> {
         return Json(store.keys());
       }},
      {"values",
       [](SettingsStore& store, const CallArguments&) -> Result<Json> {
         return Json(store.values());
       }},
      {"entries",
       [](SettingsStore& store, const CallArguments&) -> Result<Json> {
         Json all = Json::array();
         for (auto& [key, value] : store.entries())
           all.push_back(Json::array({key, std::move(value)}));
         return all;
       }},
      {"length",
       [](SettingsStore& store, const CallArguments&) -> Result<Json> {
         return Json(store.length());
       }},
      {"reload",
       [](SettingsStore& store, const CallArguments&) -> Result<Json> {
         if (auto loaded = store.reload(); !loaded) return loaded.error();
         return Json(nullptr);
       }},
      {"save",
       [](SettingsStore& store, const CallArguments&) -> Result<Json> {
         if (auto saved = store.save(); !saved) return saved.error();
         return Json(nullptr);
       }},
  };
  return commands;
}

Result<Json> load(App& app, OpenStores& open_stores, const CallArguments& args) {
  auto name = args.text("path");
  if (!name) return name.error();
  auto auto_save = args.flag_or("autoSave", false);
  if (!auto_save) return auto_save.error();
  auto path = resolve_store_path(app.context().config.identity, name.value());
  if (!path) return path.error();
  return Json(open_stores.open(app.resources(), path.value(), auto_save.value()));
}

Result<Json> get_store(App& app, OpenStores& open_stores, const CallArguments& args) {
  auto name = args.text("path");
  if (!name) return name.error();
  auto path = resolve_store_path(app.context().config.identity, name.value());
  if (!path) return path.error();
  auto rid = open_stores.find_rid(app.resources(), path.value());
  return rid ? Json(*rid) : Json(nullptr);
}

Result<Json> answer(App& app, OpenStores& open_stores, const std::string& command,
                    const CallArguments& args) {
  if (command == "load") return load(app, open_stores, args);
  if (command == "get_store") return get_store(app, open_stores, args);
  auto it = store_commands().find(command);
  if (it == store_commands().end()) return fail("Command plugin:store|" + command + " not found");
  auto rid = args.u32("rid");
  if (!rid) return rid.error();
  auto store = app.resources().get_as<SettingsStore>(rid.value());
  if (!store) return fail("resource id " + std::to_string(rid.value()) + " is invalid");
  return it->second(*store, args);
}

}  // namespace

void SettingsStoreService::handle(App& app, const std::string& command, Invoke& call) {
  const CallArguments args(command, call.body);
  auto result = answer(app, open_stores_, command, args);
  if (result) {
    call.reply.resolve(std::move(result.value()));
  } else {
    call.reply.reject(result.error().message);
  }
}

void SettingsStoreService::on_exit(App&) {
  for (const auto& store : open_stores_.all()) (void)store->save();
}

std::unique_ptr<Service> settings_store_service() {
  return std::make_unique<SettingsStoreService>();
}

std::shared_ptr<SettingsStore> store_find_open(App& app, std::string_view name) {
  auto* service = dynamic_cast<SettingsStoreService*>(app.service("store"));
  if (!service) return nullptr;
  auto path = resolve_store_path(app.context().config.identity, name);
  if (!path) return nullptr;
  return service->open_stores().find(path.value());
}

std::optional<Json> store_get(const SettingsStore& store, const std::string& key) {
  return store.get(key);
}

}  // namespace shell
