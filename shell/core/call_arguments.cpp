/*
 * Decodes one service call's named arguments key by key. member finds a key in the JSON body,
 * value requires it, and text, u32 and flag_or check its type. Every failure goes through invalid,
 * which builds the one argument error text from the key and the command name.
 */
#include "shell/core/call_arguments.hpp"

#include <limits>

namespace shell {
namespace {

// Names a found value for type errors; strings appear in JSON-quoted form, while arrays and
// objects are named by kind only, e.g. invalid type: integer `5`, expected a string.
std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    // Objects and any remaining kind land here.
    default:
      return "map";
  }
}

}  // namespace

CallArguments::CallArguments(std::string command, const InvokeBody& body)
    : command_(std::move(command)), body_(body) {}

Error CallArguments::invalid(std::string_view key, const std::string& reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

Error CallArguments::wrong_type(std::string_view key, const Json& found,
                                std::string_view expected) const {
  return invalid(key,
                 "invalid type: " + describe_found(found) + ", expected " + std::string(expected));
}

Result<const Json*> CallArguments::member(std::string_view key) const {
  const Json* args = std::get_if<Json>(&body_);
  if (!args) {
    return invalid(key, "command " + command_ + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  }
  // A body that is not an object holds no keys, so every key counts as absent rather than as an
  // error.
  if (!args->is_object()) return static_cast<const Json*>(nullptr);
  auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

Result<Json> CallArguments::value(std::string_view key) const {
  auto found = member(key);
  if (!found) return found.error();
  if (!found.value()) {
    return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  }
  return *found.value();
}

Result<std::string> CallArguments::text(std::string_view key) const {
  auto found = value(key);
  if (!found) return found.error();
  if (!found.value().is_string()) return wrong_type(key, found.value(), "a string");
  return found.value().get<std::string>();
}

Result<std::uint32_t> CallArguments::u32(std::string_view key) const {
  auto found = value(key);
  if (!found) return found.error();
  const Json& v = found.value();
  // Unsigned values are checked against the upper bound only; signed ones also against zero.
  // Example: 4294967296 and -1 both fail, and a float such as 3.0 fails whatever its value.
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
      v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(v.get<std::int64_t>());
  }
  return wrong_type(key, v, "u32");
}

Result<bool> CallArguments::flag_or(std::string_view key, bool fallback) const {
  auto found = member(key);
  if (!found) return found.error();
  const Json* v = found.value();
  // The fallback covers absence and null only; a bytes payload still fails in member.
  if (!v || v->is_null()) return fallback;
  if (!v->is_boolean()) return wrong_type(key, *v, "a boolean");
  return v->get<bool>();
}

}  // namespace shell
