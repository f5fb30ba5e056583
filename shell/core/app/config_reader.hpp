#pragma once

#include <string_view>

#include "shell/core/app/context_types.hpp"

namespace shell {

// Reads the compiled-in configuration text. The build writes that text and
// the tests read the same text, so a malformed one never reaches a user.
CompiledConfig read_compiled_config(std::string_view json_text);

// "0.1.1" and the like; nothing for a text that is not a semantic version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace shell
