/*
 * Reads the "updater" settings object into an UpdaterEntry and turns its endpoint strings into
 * URLs. read_updater_entry type-checks each member it knows and leaves defaults for absent ones.
 * updater_endpoints runs on the result and requires at least one endpoint, and https unless the
 * insecure flag was set.
 */
#include "shell/services/updater/updater_entry.hpp"

#include "shell/core/ipc/call_args.hpp"

namespace shell {
namespace {

Error invalid(const std::string& key, const Json& value, std::string_view expected) {
  return fail("invalid updater setting `" + key + "`: " + invalid_type(value, expected));
}

Result<std::vector<std::string>> strings(const Json& object, const std::string& key) {
  std::vector<std::string> out;
  const auto it = object.find(key);
  // An absent or null key yields an empty list, not an error.
  if (it == object.end() || it->is_null()) return out;
  if (!it->is_array()) return invalid(key, *it, "a sequence");
  for (const auto& item : *it) {
    if (!item.is_string()) return invalid(key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<InstallMode> install_mode(const Json& windows) {
  const auto it = windows.find("installMode");
  // Absent or null means Passive; any other value, including a non-string, fails and names the
  // three accepted spellings.
  if (it == windows.end() || it->is_null()) return InstallMode::Passive;
  if (*it == "passive") return InstallMode::Passive;
  if (*it == "quiet") return InstallMode::Quiet;
  if (*it == "basicUi") return InstallMode::BasicUi;
  return invalid("installMode", *it, "`passive`, `quiet` or `basicUi`");
}

}  // namespace

Result<UpdaterEntry> read_updater_entry(const Json* settings) {
  UpdaterEntry config;
  if (!settings) return config;
  if (!settings->is_object()) return invalid("updater", *settings, "a map");
  auto endpoints = strings(*settings, "endpoints");
  if (!endpoints) return endpoints.error();
  config.endpoints = std::move(endpoints).value();
  if (const auto it = settings->find("pubkey"); it != settings->end()) {
    // Unlike endpoints, a null pubkey is rejected as not a string.
    if (!it->is_string()) return invalid("pubkey", *it, "a string");
    config.pubkey = it->get<std::string>();
  }
  // A windows member that is not an object is ignored, leaving Passive and no installer arguments.
  if (const auto it = settings->find("windows"); it != settings->end() && it->is_object()) {
    auto mode = install_mode(*it);
    if (!mode) return mode.error();
    config.install_mode = mode.value();
    auto args = strings(*it, "installerArgs");
    if (!args) return args.error();
    config.installer_args = std::move(args).value();
  }
  if (const auto it = settings->find("dangerousInsecureTransportProtocol");
      it != settings->end() && it->is_boolean()) {
    config.dangerous_insecure_transport = it->get<bool>();
  }
  return config;
}

Result<std::vector<Url>> updater_endpoints(const UpdaterEntry& config) {
  if (config.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  std::vector<Url> urls;
  for (const auto& endpoint : config.endpoints) {
    auto url = parse_url(endpoint);
    if (!url) return url.error();
    if (url.value().scheme != "https" && !config.dangerous_insecure_transport) {
      return fail("The configured updater endpoint must use a secure protocol like `https`.");
    }
    urls.push_back(std::move(url).value());
  }
  return urls;
}

}  // namespace shell
