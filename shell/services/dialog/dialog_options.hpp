#pragma once

#include "shell/core/app/platform_port.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/result.hpp"

namespace shell {

// The page's `options` of "open" and "save": `title`, `filters` (each with
// `name` and `extensions`, without dots) and `defaultPath`. For "open", a
// folder or several files are refused: this program picks one file.
Result<PathPickRequest> path_pick_request(const CallArgs& args, bool open);

// The page's `message`, `title` and `kind` ("info", "warning" or "error") of
// "message", "ask" and "confirm".
Result<MessagePrompt> message_prompt(const CallArgs& args, AnswerButtons buttons);

}  // namespace shell
