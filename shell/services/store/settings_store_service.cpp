/*
 * Serves the page's "store" commands on the executor. load and get_store turn a store name into a
 * file path and answer with a resource id; every other command finds its store by the "rid"
 * argument and runs one entry of store_commands. Commands that change a store save it right away
 * when it was loaded with autoSave. At exit, every open store is saved. store_find_open and
 * store_get let native code reach a store that is already open.
 */
#include "shell/services/store/settings_store_service.hpp"

#include <functional>
#include <map>

#include "shell/core/app/executor.hpp"
#include "shell/core/ipc/byte_lists.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/command_key.hpp"
#include "shell/services/store/store_path.hpp"

namespace shell {
namespace {

using StoreCommand = std::function<Result<Json>(SettingsStore&, const CallArgs&)>;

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
       [](SettingsStore& store, const CallArgs& args) -> Result<Json> {
         auto key = args.string("key");
         if (!key) return key.error();
         auto value = store.get(key.value());
         // The pair [value, found] lets the page tell a stored null from a missing key: [null,
         // true] against [null, false].
         return value ? Json::array({std::move(*value), true}) : Json::array({nullptr, false});
       }},
      {"set",
       [](SettingsStore& store, const CallArgs& args) -> Result<Json> {
         auto key = args.string("key");
         if (!key) return key.error();
         auto value = args.member("value");
         if (!value) return value.error();
         // Kept and answered as the page gave it: a long byte list read as
         // bytes goes back to being a list.
         store.set(key.value(), byte_lists_as_arrays(*value.value()));
         return saved_if_automatic(store, nullptr);
       }},
      {"has",
       [](SettingsStore& store, const CallArgs& args) -> Result<Json> {
         auto key = args.string("key");
         if (!key) return key.error();
         return Json(store.has(key.value()));
       }},
      {"delete",
       [](SettingsStore& store, const CallArgs& args) -> Result<Json> {
         auto key = args.string("key");
         if (!key) return key.error();
         const bool existed = store.erase(key.value());
         // The answer is whether the key was there, and with autoSave the store is saved even when
         // nothing was removed.
         return saved_if_automatic(store, existed);
       }},
      // The program's stores have no defaults, so a reset empties the table.
      {"clear",
       [](SettingsStore& store, const CallArgs&) -> Result<Json> {
         store.clear();
         return saved_if_automatic(store, nullptr);
       }},
      {"reset",
       [](SettingsStore& store, const CallArgs&) -> Result<Json> {
         store.clear();
         return saved_if_automatic(store, nullptr);
       }},
      {"keys",
       [](SettingsStore& store, const CallArgs&) -> Result<Json> { return Json(store.keys()); }},
      {"values",
       [](SettingsStore& store, const CallArgs&) -> Result<Json> { return Json(store.values()); }},
      {"entries",
       [](SettingsStore& store, const CallArgs&) -> Result<Json> {
         Json all = Json::array();
         // Each entry becomes a two-element array, [key, value].
         for (auto& [key, value] : store.entries())
           all.push_back(Json::array({key, std::move(value)}));
         return all;
       }},
      {"length",
       [](SettingsStore& store, const CallArgs&) -> Result<Json> { return Json(store.length()); }},
      {"reload",
       [](SettingsStore& store, const CallArgs&) -> Result<Json> {
         // A failed reload keeps the table as it was, and the page gets the error.
         if (auto loaded = store.reload(); !loaded) return loaded.error();
         return Json(nullptr);
       }},
      {"save",
       [](SettingsStore& store, const CallArgs&) -> Result<Json> {
         if (auto saved = store.save(); !saved) return saved.error();
         return Json(nullptr);
       }},
  };
  return commands;
}

// autoSave: false when absent or null; other options of a load are ignored.
Result<bool> auto_save_option(const CallPayload& body, const CallArgs& args) {
  // The option is read from the raw body rather than through args. A body that is not a JSON
  // object gives false rather than an error.
  const Json* options = std::get_if<Json>(&body);
  if (!options || !options->is_object()) return false;
  auto it = options->find("autoSave");
  if (it == options->end() || it->is_null()) return false;
  // Values such as 1 or "true" are refused as not a boolean.
  if (!it->is_boolean()) return args.invalid("autoSave", invalid_type(*it, "a boolean"));
  return it->get<bool>();
}

Result<Json> load(App& app, OpenStores& open_stores, const CallPayload& body,
                  const CallArgs& args) {
  auto name = args.string("path");
  if (!name) return name.error();
  auto auto_save = auto_save_option(body, args);
  if (!auto_save) return auto_save.error();
  auto path = resolve_store_path(app.context().config.identity, name.value());
  if (!path) return path.error();
  // Opening a path that is already open returns its existing store's id and ignores this call's
  // autoSave.
  return Json(open_stores.open(app.resources(), path.value(), auto_save.value()));
}

Result<Json> get_store(App& app, OpenStores& open_stores, const CallArgs& args) {
  auto name = args.string("path");
  if (!name) return name.error();
  auto path = resolve_store_path(app.context().config.identity, name.value());
  if (!path) return path.error();
  auto rid = open_stores.find_rid(app.resources(), path.value());
  // get_store never opens a store: a path with no open store answers null.
  return rid ? Json(*rid) : Json(nullptr);
}

Result<Json> answer(App& app, OpenStores& open_stores, const std::string& command,
                    const CallPayload& body) {
  const CallArgs args(body, command);
  if (command == "load") return load(app, open_stores, body, args);
  if (command == "get_store") return get_store(app, open_stores, args);
  // load and get_store are checked first because they take no rid. An unknown command is refused
  // before any rid is read.
  auto it = store_commands().find(command);
  if (it == store_commands().end()) return fail(command_not_found("store", command));
  auto store = args.resource<SettingsStore>("rid", app.resources());
  if (!store) return store.error();
  return it->second(*store.value(), args);
}

}  // namespace

void SettingsStoreService::handle(App& app, const std::string& command, PageCall& call) {
  // Loads and saves touch the disk, so every command runs off the event loop.
  calls_.run(app.executor(),
             [this, &app, command, body = std::move(call.body), reply = call.reply] {
               // The task holds its own command, body and reply, so it can run after handle has
               // returned.
               reply.settle(answer(app, open_stores_, command, body));
             });
}

void SettingsStoreService::on_exit(App&) {
  // Save errors at exit are dropped. Every open store is saved in turn, whatever its autoSave
  // setting.
  for (const auto& store : open_stores_.all()) (void)store->save();
}

std::unique_ptr<Service> settings_store_service() {
  return std::make_unique<SettingsStoreService>();
}

std::shared_ptr<SettingsStore> store_find_open(App& app, std::string_view name) {
  // This is nullptr when no service named "store" is found or it is of another type, when the name
  // does not resolve, or when the store is not open yet, since find never opens one.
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
