#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell/core/acl/permission_scope.hpp"
#include "shell/core/ipc/json.hpp"
#include "shell/core/result.hpp"

namespace shell {

using Bytes = std::vector<std::uint8_t>;

// What the page sent with a call: named arguments as JSON, or a raw byte body.
using CallPayload = std::variant<Json, Bytes>;

// What a call answers with: a JSON value, or raw bytes for commands that answer bytes.
using ReplyPayload = std::variant<Json, Bytes>;

// The one answer of one page call. Copies share the same slot: the first
// resolve or reject wins and later ones are ignored, so a call settles exactly
// once however many paths try to answer it. A slot dropped without an answer
// rejects, because a page promise that never settles is a hang.
class Reply {
 public:
  using Sink = std::function<void(bool ok, ReplyPayload payload)>;

  Reply() = default;
  explicit Reply(Sink sink);

  void resolve(Json value) const { deliver(true, std::move(value)); }
  void resolve_bytes(Bytes value) const { deliver(true, std::move(value)); }
  void reject(Json error) const { deliver(false, std::move(error)); }
  // A command's outcome as its answer: the value (null for a command that
  // answers nothing), or the error's text.
  void settle(Result<Json> outcome) const;
  void settle(Result<ReplyPayload> outcome) const;
  void settle(const Result<void>& outcome) const;
  bool settled() const;

 private:
  struct Slot;
  void deliver(bool ok, ReplyPayload payload) const;
  std::shared_ptr<Slot> slot_;
};

// The scopes the permission set hands to a service with an admitted call.
struct CallScope {
  std::vector<const PermissionScope*> command;
  const PermissionScope* service = nullptr;
};

// One page call as the shell hands it to the command handler or a service.
struct PageCall {
  std::string command;  // the whole key, e.g. "read_file" or "plugin:store|load"
  CallPayload body;
  std::map<std::string, std::string> headers;  // extra request headers of the call
  CallScope scope;
  std::string window;  // label of the window whose page called
  Reply reply;
};

}  // namespace shell
