/*
 * Decodes one file-system call's arguments into checked paths, flags and numbers. Plain arguments
 * go through CallArgs, while option lookups read the "options" object of a JSON body directly. A
 * path argument flows from joined, which resolves it against the base folder its options name, to
 * checked, which tests it against the scope both as written and after following links; target
 * wraps that result as a ScopedPath so it is checked again when opened. paths checks only the
 * written form.
 */
#include "shell/services/fs/fs_call.hpp"

#include <limits>

#include "shell/core/acl/path_scope.hpp"
#include "shell/services/fs/fs_path.hpp"

namespace shell {

FsCall::FsCall(const CallPayload& body, std::string_view command, PermissionScope scope,
               const Identity& identity)
    : body_(body), args_(body, command), scope_(std::move(scope)), identity_(identity) {}

const Json* FsCall::option(std::string_view name) const {
  const Json* json = std::get_if<Json>(&body_);
  // A body that is not JSON, or not an object, has no options; every option then reads as absent.
  if (!json || !json->is_object()) return nullptr;
  const auto options = json->find("options");
  if (options == json->end() || !options->is_object()) return nullptr;
  const auto it = options->find(name);
  // A null option counts as absent, so {"options":{"recursive":null}} takes the fallback.
  if (it == options->end() || it->is_null()) return nullptr;
  return &*it;
}

bool FsCall::has_option(std::string_view name) const { return option(name) != nullptr; }

Result<bool> FsCall::option_flag(std::string_view name, bool fallback) const {
  const Json* value = option(name);
  if (!value) return fallback;
  if (!value->is_boolean()) return args_.invalid("options", invalid_type(*value, "a boolean"));
  return value->get<bool>();
}

Result<std::optional<BaseFolder>> FsCall::base(std::string_view key) const {
  const Json* value = option(key);
  // No base folder named: the path is resolved as written, and a relative one is left unjoined.
  if (!value) return std::optional<BaseFolder>();
  if (!value->is_number_integer()) {
    return args_.invalid("options", invalid_type(*value, "a base folder number"));
  }
  const auto folder = base_folder_from_number(value->get<std::int64_t>());
  if (!folder) return args_.invalid("options", "no base folder has the number " + value->dump());
  return std::optional<BaseFolder>(*folder);
}

Result<std::string> FsCall::joined(std::string_view text, std::string_view base_key) const {
  auto folder = base(base_key);
  if (!folder) return folder.error();
  return resolve_fs_path(text, folder.value(), identity_);
}

Result<std::string> FsCall::checked(std::string_view text, std::string_view base_key) const {
  auto resolved = joined(text, base_key);
  if (!resolved) return resolved.error();
  if (auto allowed = check_fs_path(resolved.value(), scope_, identity_); !allowed) {
    return allowed.error();
  }
  return resolved;
}

Result<std::string> FsCall::path(std::string_view key, std::string_view base_key) const {
  auto text = args_.string(key);
  if (!text) return text.error();
  return checked(text.value(), base_key);
}

Result<ScopedPath> FsCall::target(std::string_view key, std::string_view base_key) const {
  auto checked_path = path(key, base_key);
  if (!checked_path) return checked_path.error();
  return ScopedPath(std::move(checked_path.value()), scope_, identity_);
}

Result<std::vector<std::string>> FsCall::paths(std::string_view key) const {
  auto texts = args_.strings(key);
  if (!texts) return texts.error();
  std::vector<std::string> paths;
  for (const auto& text : texts.value()) {
    auto path = joined(text, "baseDir");
    if (!path) return path.error();
    // Only the written path is tested here; links are left to the caller as it reaches them.
    if (!path_scope_allows(scope_, path.value(), identity_)) return forbidden_path(path.value());
    paths.push_back(std::move(path.value()));
  }
  return paths;
}

Result<std::uint64_t> FsCall::u64(std::string_view key) const {
  auto found = args_.member(key);
  if (!found) return found.error();
  const Json& value = *found.value();
  // Negative integers get their own message, e.g. -1 gives "invalid value: integer `-1`, expected
  // u64"; other types get a type error.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    return args_.invalid(key, "invalid value: integer `" + value.dump() + "`, expected u64");
  }
  return args_.invalid(key, invalid_type(value, "u64"));
}

Result<std::uint64_t> FsCall::u64_or(std::string_view key, std::uint64_t fallback) const {
  const Json* json = std::get_if<Json>(&body_);
  if (json && json->is_object()) {
    const auto it = json->find(key);
    // The fallback applies only when the body is a JSON object lacking the key; any other body
    // falls through to u64, which reports the missing member as CallArgs does.
    if (it == json->end() || it->is_null()) return fallback;
  }
  return u64(key);
}

Result<std::int64_t> FsCall::i64(std::string_view key) const {
  auto found = args_.member(key);
  if (!found) return found.error();
  const Json& value = *found.value();
  // An unsigned value fits only up to INT64_MAX: 9223372036854775807 is accepted, while
  // 9223372036854775808 is rejected as not an i64.
  if (value.is_number_integer() &&
      (!value.is_number_unsigned() ||
       value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))) {
    return value.get<std::int64_t>();
  }
  return args_.invalid(key, invalid_type(value, "i64"));
}

Result<Bytes> FsCall::bytes(std::string_view key) const {
  auto found = args_.member(key);
  if (!found) return found.error();
  auto bytes = byte_list(*found.value());
  // A malformed list is reported as an invalid value under this key, with byte_list's own message.
  if (!bytes) return args_.invalid(key, bytes.error().message);
  return bytes;
}

}  // namespace shell
