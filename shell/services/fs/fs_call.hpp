#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/acl/permission_scope.hpp"
#include "shell/core/identity.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/os/base_folders.hpp"
#include "shell/core/result.hpp"
#include "shell/services/fs/scoped_path.hpp"

namespace shell {

// One call of the file-system service, with its arguments decoded in the
// service's terms. Every path it hands out is resolved and inside the scopes.
class FsCall {
 public:
  // scope: the call's scopes and the run-time scope together.
  FsCall(const CallPayload& body, std::string_view command, PermissionScope scope,
         const Identity& identity);

  // The path under key, joined to the base folder that options[base_key]
  // names, and checked against the scope.
  Result<std::string> path(std::string_view key = "path",
                           std::string_view base_key = "baseDir") const;
  // The same, to be reached through the scope (what it leads to is checked
  // again as it is opened).
  Result<ScopedPath> target(std::string_view key = "path",
                            std::string_view base_key = "baseDir") const;
  // Every path of the list under key, each joined and inside the scope as
  // written; where its links lead is for the caller to check as it reaches
  // them.
  Result<std::vector<std::string>> paths(std::string_view key) const;

  // A member of "options"; absent, null or no options at all: fallback.
  Result<bool> option_flag(std::string_view name, bool fallback) const;
  // Whether the option is present and not null.
  bool has_option(std::string_view name) const;

  Result<std::uint32_t> rid() const { return args_.u32("rid"); }
  Result<std::uint64_t> u64(std::string_view key) const;
  // Absent or null: fallback.
  Result<std::uint64_t> u64_or(std::string_view key, std::uint64_t fallback) const;
  Result<std::int64_t> i64(std::string_view key) const;
  Result<std::string> text(std::string_view key) const { return args_.string(key); }
  // A list of byte values, as the page sends a Uint8Array.
  Result<Bytes> bytes(std::string_view key) const;

  const CallArgs& args() const { return args_; }
  // What every path of the call must stay in, as it is reached.
  const PermissionScope& scope() const { return scope_; }
  const Identity& identity() const { return identity_; }

 private:
  const Json* option(std::string_view name) const;
  Result<std::optional<BaseFolder>> base(std::string_view key) const;
  Result<std::string> joined(std::string_view text, std::string_view base_key) const;
  Result<std::string> checked(std::string_view text, std::string_view base_key) const;

  const CallPayload& body_;
  CallArgs args_;
  PermissionScope scope_;
  const Identity& identity_;
};

}  // namespace shell
