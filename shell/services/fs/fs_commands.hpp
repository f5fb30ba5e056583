#pragma once

#include <string_view>

#include "shell/core/ipc/page_call.hpp"
#include "shell/core/ipc/resource_table.hpp"
#include "shell/core/result.hpp"
#include "shell/services/fs/fs_call.hpp"

namespace shell {

// A command of the file-system service that blocks on the disk: any thread
// but the event loop's.
using FsCommand = Result<ReplyPayload> (*)(const FsCall& call, ResourceTable& resources);

// The command by name, or nullptr for one that is not of this kind.
FsCommand find_fs_command(std::string_view name);

}  // namespace shell
