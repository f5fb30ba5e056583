#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/identity.hpp"
#include "shell/core/ipc/json.hpp"
#include "shell/core/result.hpp"

namespace shell {

// Where one platform's package lies and its signature (Base64 of the
// minisign signature file).
struct UpdatePlatformEntry {
  std::string url;
  std::string signature;
};

// The release manifest "latest.json".
struct UpdateManifest {
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, as written
  // Per platform key ("linux-x86_64"); when absent, the top-level entry.
  std::optional<std::map<std::string, UpdatePlatformEntry>> platforms;
  std::optional<UpdatePlatformEntry> top_level;
};

// Decodes a manifest; members not named here are ignored. "version" may be
// written as "name", but not both.
Result<UpdateManifest> decode_update_manifest(const Json& json);

// The package entry for a platform: from "platforms" when present, else the
// top-level one.
Result<UpdatePlatformEntry> platform_entry(const UpdateManifest& manifest,
                                           std::string_view platform_key);

}  // namespace shell
