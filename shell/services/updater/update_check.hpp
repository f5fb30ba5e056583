#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/core/acl/url.hpp"
#include "shell/core/identity.hpp"
#include "shell/core/ipc/json.hpp"
#include "shell/core/result.hpp"
#include "shell/net/http_client.hpp"
#include "shell/services/updater/update_manifest.hpp"

namespace shell {

// Where the program runs, as the endpoint template and the manifest's
// platform keys name it.
struct UpdateTarget {
  std::string target;  // "linux"
  std::string arch;    // "x86_64"
  std::string platform_key() const { return target + "-" + arch; }
};

// The program's own build target.
UpdateTarget current_update_target();

// A newer release than the running one, with its package for this platform.
struct AvailableUpdate {
  UpdateManifest manifest;
  Json raw_json;
  UpdatePlatformEntry package;
};

struct UpdateCheckRequest {
  std::vector<Url> endpoints;
  SemanticVersion current_version;
  UpdateTarget target;
  HttpHeaders headers;  // Accept and User-Agent included
};

// Asks the endpoints in order for the manifest: 204 means no update, the
// first 2xx that decodes is the answer, anything else moves on to the next.
// Nothing when the manifest's version is not above the running one.
Result<std::optional<AvailableUpdate>> check_for_update(const HttpClient& client,
                                                        const UpdateCheckRequest& request);

}  // namespace shell
