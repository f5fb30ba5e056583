#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "shell/core/identity.hpp"
#include "shell/core/result.hpp"

namespace shell {

// A release's version as the manifest writes it: every leading "v" removed,
// the rest a Semantic Versioning 2.0.0 version, read strictly (no leading
// zeros in numbers or numeric pre-release identifiers, no empty identifiers).
Result<SemanticVersion> parse_release_version(std::string_view text);

// "1.2.3-rc.1+build.5"
std::string version_text(const SemanticVersion& version);

// Semantic-version precedence: major, minor and patch as numbers, then the
// pre-release (none ranks above any), then the build metadata as a last tie
// breaker, so that two versions are equal only when their texts are.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace shell
