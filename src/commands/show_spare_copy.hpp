#pragma once

#include <optional>
#include <string>

#include "shell/core/identity.hpp"
#include "shell/core/os/replace_file.hpp"

namespace connector {

// A show file written over in place keeps its old content among the backups
// first, where the operator can restore it, and the output says which file
// that is. Nothing where the backups folder cannot be told.
std::optional<shell::SpareCopy> spare_among_backups(const shell::Identity& identity,
                                                    const std::string& show_file);

}  // namespace connector
