/*
 * Decodes the named arguments of one call from its JSON payload into typed values, and builds each
 * refusal as "invalid args" text that names the key and the command. Every typed accessor first
 * goes through member, which refuses a bytes payload or a missing key. string, path and
 * optional_string build on string_at, and resource builds on u32. Type refusals name what was
 * found through describe_json_value, which writes floats with shortest_decimal.
 */
#include "shell/core/ipc/call_args.hpp"

#include <charconv>
#include <limits>

#include "shell/core/ipc/json_text.hpp"

namespace shell {

std::string shortest_decimal(double value) {
  char buffer[64];
  // With scientific format and no precision, to_chars writes the fewest digits that read back as
  // the same double; the code below only moves the decimal point.
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, written.ptr - buffer);  // "-d.ddde+XX"
  std::string out;
  if (text.starts_with('-')) {
    out += '-';
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const auto exponent_text = text.substr(e + 1);
  // from_chars refuses a leading '+', so it is stepped over; a negative exponent keeps its '-'.
  std::from_chars(exponent_text.data() + (exponent_text.starts_with('+') ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);
  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  // For example, 500 is "5e+02": digits "5", point 3 ≥ count 1, giving "500.0". 0.001 is "1e-03":
  // point -2, giving "0.001". 1.5 gives point 1 inside "15", so "1.5".
  if (point <= 0) {
    out += "0." + std::string(-point, '0') + digits;
  } else if (point >= count) {
    out += digits + std::string(point - count, '0') + ".0";
  } else {
    out += digits.substr(0, point) + "." + digits.substr(point);
  }
  return out;
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + shortest_decimal(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + json_text(value);
    case Json::value_t::array:
    // A binary value is named like an array, so a long byte list read as binary is refused in the
    // same words as the array the page sent.
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

// A binary value is copied whole. An array is checked element by element, and an empty array gives
// no bytes. Negative integers, floats and values above 255 are refused, naming that element, e.g.
// 256 gives "invalid type: integer `256`, expected u8".
Result<Bytes> byte_list(const Json& value) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    return Bytes(bytes.begin(), bytes.end());
  }
  if (!value.is_array()) return fail(invalid_type(value, "a sequence of bytes"));
  Bytes bytes;
  bytes.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
      return fail(invalid_type(item, "u8"));
    }
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

Error CallArgs::invalid(std::string_view key, std::string_view reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ +
              "`: " + std::string(reason));
}

Result<const Json*> CallArgs::member(std::string_view key) const {
  const Json* json = std::get_if<Json>(&body_);
  if (!json) {
    return invalid(key, "command " + command_ + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  }
  // find is only valid on an object, so a payload that is an array or null is reported as a
  // missing key.
  const auto it = json->is_object() ? json->find(key) : json->end();
  if (!json->is_object() || it == json->end()) {
    return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  }
  return &*it;
}

Result<const std::string*> CallArgs::string_at(std::string_view key) const {
  auto found = member(key);
  if (!found) return found.error();
  const Json& value = *found.value();
  if (!value.is_string()) return invalid(key, invalid_type(value, "a string"));
  // Points into the payload, so it stays valid only while the payload that body_ refers to lives.
  return &value.get_ref<const std::string&>();
}

Result<std::string> CallArgs::string(std::string_view key) const {
  auto text = string_at(key);
  if (!text) return text.error();
  return *text.value();
}

Result<std::string> CallArgs::path(std::string_view key) const {
  auto text = string(key);
  // The NUL check runs only on success; any refusal from string passes through unchanged.
  if (text && text.value().find('\0') != std::string::npos) return invalid(key, kPathWithNul);
  return text;
}

Result<std::optional<std::string>> CallArgs::optional_string(std::string_view key) const {
  const Json* json = std::get_if<Json>(&body_);
  // Absent or null counts as nothing only in an object payload; any other payload falls through to
  // string for its refusal.
  if (json && json->is_object()) {
    const auto it = json->find(key);
    if (it == json->end() || it->is_null()) return std::optional<std::string>();
  }
  auto text = string(key);
  if (!text) return text.error();
  return std::optional<std::string>(std::move(text.value()));
}

Result<std::vector<std::string>> CallArgs::strings(std::string_view key) const {
  auto found = member(key);
  if (!found) return found.error();
  const Json& value = *found.value();
  if (!value.is_array()) return invalid(key, invalid_type(value, "a sequence"));
  std::vector<std::string> texts;
  for (const Json& item : value) {
    if (!item.is_string()) return invalid(key, invalid_type(item, "a string"));
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

Result<std::uint32_t> CallArgs::u32(std::string_view key) const {
  auto found = member(key);
  if (!found) return found.error();
  const Json& value = *found.value();
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  // The library counts unsigned numbers as integers too, so this catches negatives and values past
  // 4294967295 alike, e.g. "invalid value: integer `-1`, expected u32". Floats and other types get
  // the type refusal.
  if (value.is_number_integer()) {
    return invalid(key, "invalid value: integer `" + value.dump() + "`, expected u32");
  }
  return invalid(key, invalid_type(value, "u32"));
}

Result<Channel> CallArgs::channel(std::string_view key, ChannelMessageSink& sink,
                                  const std::string& window) const {
  auto found = member(key);
  if (!found) return found.error();
  auto channel = Channel::from_argument(sink, *found.value(), window);
  // Every way a reference can fail to parse yields this one reason.
  if (!channel) return invalid(key, "expected a channel reference");
  return std::move(*channel);
}

}  // namespace shell
