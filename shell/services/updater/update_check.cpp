/*
 * Fetches the release manifest from the configured endpoints and decides whether it offers a newer
 * version. check_for_update fills each endpoint's template, sends a GET, and passes the first 2xx
 * body to read_manifest, which yields an AvailableUpdate whose package is still empty. Only after
 * the version comparison does platform_entry fill that package for the platform key from
 * current_update_target.
 */
#include "shell/services/updater/update_check.hpp"

#include "shell/core/ipc/json_read.hpp"
#include "shell/services/updater/release_version.hpp"
#include "shell/services/updater/url_template.hpp"

namespace shell {
namespace {

// The manifest of one 2xx answer.
Result<AvailableUpdate> read_manifest(HttpResponse& response) {
  auto text = response.read_text();
  if (!text) return text.error();
  auto json = read_json(text.value());
  if (!json) {
    return fail("error decoding response body: not JSON, or nested deeper than " +
                std::to_string(kMaxJsonDepth) + " levels");
  }
  auto manifest = decode_update_manifest(*json);
  if (!manifest) return manifest.error();
  // The package stays default here; check_for_update fills it only once the version is known to be
  // newer.
  return AvailableUpdate{std::move(manifest).value(), std::move(*json), {}};
}

}  // namespace

UpdateTarget current_update_target() {
#if defined(_WIN32)
  const char* target = "windows";
#elif defined(__APPLE__)
  const char* target = "darwin";
#else
  const char* target = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  const char* arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const char* arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  const char* arch = "i686";
#else
  const char* arch = "unknown";
#endif
  // Chosen at compile time; an arm64 macOS build gives target "darwin" and arch "aarch64", so
  // platform key "darwin-aarch64".
  return {target, arch};
}

Result<std::optional<AvailableUpdate>> check_for_update(const HttpClient& client,
                                                        const UpdateCheckRequest& request) {
  const std::string current = version_text(request.current_version);
  std::optional<Error> remembered;
  std::optional<AvailableUpdate> found;
  for (const auto& endpoint : request.endpoints) {
    HttpRequest get;
    get.url = fill_endpoint_template(endpoint.href(), current, request.target.target,
                                     request.target.arch);
    get.headers = request.headers;
    auto sent = client.send(get);
    if (!sent) {
      remembered = sent.error();
      continue;
    }
    HttpResponse& response = *sent.value();
    // A 204 ends the search with no update at once, even if an earlier endpoint failed.
    if (response.status() == 204) return std::optional<AvailableUpdate>();
    // Other non-2xx statuses neither record nor clear an error.
    if (response.status() < 200 || response.status() > 299) continue;
    auto update = read_manifest(response);
    if (!update) {
      remembered = update.error();
      continue;
    }
    // A success clears the error kept from an earlier endpoint so that error is not returned.
    remembered.reset();
    found = std::move(update).value();
    break;
  }
  if (remembered) return *remembered;
  if (!found) return fail("Could not fetch a valid release JSON from the remote");

  if (compare_versions(found->manifest.version, request.current_version) <= 0) {
    return std::optional<AvailableUpdate>();
  }
  auto package = platform_entry(found->manifest, request.target.platform_key());
  if (!package) return package.error();
  found->package = std::move(package).value();
  return found;
}

}  // namespace shell
