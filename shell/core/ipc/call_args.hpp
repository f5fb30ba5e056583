#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/ipc/channel.hpp"
#include "shell/core/ipc/json.hpp"
#include "shell/core/ipc/page_call.hpp"
#include "shell/core/ipc/resource_table.hpp"
#include "shell/core/result.hpp"

namespace shell {

// The named arguments of one call, decoded one at a time with the shell's
// texts. command is the name that the texts give for the call: the whole key
// for the program's own commands, the command name for a service.
class CallArgs {
 public:
  CallArgs(const CallPayload& body, std::string_view command) : body_(body), command_(command) {}

  Result<std::string> string(std::string_view key) const;
  // The text in place, for texts too large to copy.
  Result<const std::string*> string_at(std::string_view key) const;
  // A text that names a file: one holding a NUL byte is refused, since the
  // system would read it as a shorter path.
  Result<std::string> path(std::string_view key) const;
  // Absent or null: nothing.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::vector<std::string>> strings(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  // The page channel the argument refers to, for the calling window's page.
  Result<Channel> channel(std::string_view key, ChannelMessageSink& sink,
                          const std::string& window) const;
  // The resource of kind T whose id the argument holds.
  template <class T>
  Result<std::shared_ptr<T>> resource(std::string_view key, const ResourceTable& table) const {
    auto rid = u32(key);
    if (!rid) return rid.error();
    return table.find_as<T>(rid.value());
  }

  // The member itself, or the missing-key and bytes-payload refusals.
  Result<const Json*> member(std::string_view key) const;
  // "invalid args `{key}` for command `{command}`: {reason}"
  Error invalid(std::string_view key, std::string_view reason) const;

 private:
  const CallPayload& body_;
  std::string command_;
};

// A list of byte values, as an array or as the binary value a long list is
// read into; otherwise the reason, the type refusal of the value or of its
// first element that is no byte.
Result<Bytes> byte_list(const Json& value);

// Why a path holding a NUL byte is refused.
inline constexpr std::string_view kPathWithNul = "the path holds a NUL byte";

// What a value is, as the type refusals name it: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence" (a byte
// list read as binary too), "map".
std::string describe_json_value(const Json& value);

// "invalid type: " + what was found + ", expected " + expected
std::string invalid_type(const Json& found, std::string_view expected);

// A double in its shortest exact decimal form: the fewest digits that read
// back as the same number, written out without an exponent and with at least
// one decimal ("5.0", "0.1", "-0.0").
std::string shortest_decimal(double value);

}  // namespace shell
