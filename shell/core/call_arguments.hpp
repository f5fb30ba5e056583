#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/core/invoke.hpp"
#include "shell/core/json.hpp"
#include "shell/core/result.hpp"

namespace shell {

// The named arguments of one service call, decoded one key at a time. A
// failure is the shell's argument text:
// "invalid args `{key}` for command `{command}`: {reason}".
class CallArguments {
 public:
  CallArguments(std::string command, const InvokeBody& body);

  Result<std::string> text(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  // A present value of any kind, null included.
  Result<Json> value(std::string_view key) const;
  // fallback when the key is absent or null.
  Result<bool> flag_or(std::string_view key, bool fallback) const;

 private:
  Result<const Json*> member(std::string_view key) const;
  Error wrong_type(std::string_view key, const Json& found, std::string_view expected) const;
  Error invalid(std::string_view key, const std::string& reason) const;

  std::string command_;
  const InvokeBody& body_;
};

}  // namespace shell
