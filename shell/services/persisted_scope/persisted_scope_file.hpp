#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/identity.hpp"
#include "shell/core/result.hpp"
#include "shell/services/fs/runtime_scope.hpp"

namespace shell {

// ".persisted-scope" in the AppData folder, beside "settings.json".
Result<std::string> persisted_scope_path(const Identity& identity);

// The file's text: a JSON object {"allowed_paths": [glob, ...],
// "forbidden_patterns": [glob, ...]} with two-space indentation. Globs that
// are not UTF-8 are left out.
std::string format_persisted_scope(const RuntimeScope::Entries& entries);
// Anything else is refused whole, with a text that says what is wrong.
Result<RuntimeScope::Entries> parse_persisted_scope(std::string_view text);

// The saved entries, or nothing when there is no file yet.
Result<std::optional<RuntimeScope::Entries>> read_persisted_scope(const std::string& path);
// Through the careful replacement, in a folder made when missing.
Result<void> write_persisted_scope(const std::string& path, const RuntimeScope::Entries& entries);

}  // namespace shell
