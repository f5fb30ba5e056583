#include "shell/core/ipc/json_read.hpp"

#include <simdjson.h>

#include <utility>

namespace shell {
namespace {

// From this size on a text is first read by simdjson, some fifteen times
// faster than the library's own reader on a large string member (a 32 MiB
// write_file call). Whatever it does not take is read again below, so the
// verdicts, and the values of numbers beyond 64 bits, stay those of the
// library's reader.
constexpr std::size_t kFastReadFrom = 64 * 1024;

// The byte lists and long strings taken out of a text, put back where their
// emptied places are met: lists counting arrays in the order the text opens
// them, strings counting string values in the order the text holds them. A
// value is moved out when met: the fast read fails after that only on
// nesting too deep, which fails the library's reader as well.
class TakenBack {
 public:
  TakenBack(ByteLists* lists, LongStrings* strings) : lists_(lists), strings_(strings) {}

  // Whether the array opened next is an emptied byte list; if so, its bytes.
  bool next_array_is_list(Json& out) {
    const std::size_t ordinal = arrays_++;
    if (!lists_) return false;
    const auto found = lists_->find(ordinal);
    if (found == lists_->end()) return false;
    out = Json::binary(std::move(found->second));
    return true;
  }

  // Whether the string value met next is an emptied long string; if so,
  // value becomes what it stands for.
  bool next_string_is_long(std::string& value) {
    const std::size_t ordinal = strings_met_++;
    if (!strings_) return false;
    const auto found = strings_->find(ordinal);
    if (found == strings_->end()) return false;
    value = std::move(found->second);
    return true;
  }

 private:
  ByteLists* lists_;
  LongStrings* strings_;
  std::size_t arrays_ = 0;
  std::size_t strings_met_ = 0;
};

bool copy_element(simdjson::dom::element element, Json& out, std::size_t depth, TakenBack& taken) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      if (depth >= kMaxJsonDepth) return false;
      if (taken.next_array_is_list(out)) return true;
      const simdjson::dom::array array = element.get_array().value_unsafe();
      out = Json::array();
      for (simdjson::dom::element item : array) {
        Json value;
        if (!copy_element(item, value, depth + 1, taken)) return false;
        out.push_back(std::move(value));
      }
      return true;
    }
    case Type::OBJECT: {
      if (depth >= kMaxJsonDepth) return false;
      const simdjson::dom::object object = element.get_object().value_unsafe();
      out = Json::object();
      for (const auto field : object) {
        Json value;
        if (!copy_element(field.value, value, depth + 1, taken)) return false;
        // The last of repeated names wins, as with the library's reader.
        out[std::string(field.key)] = std::move(value);
      }
      return true;
    }
    case Type::STRING: {
      std::string value;
      if (!taken.next_string_is_long(value)) value = element.get_string().value_unsafe();
      out = std::move(value);
      return true;
    }
    case Type::INT64: {
      // The library's reader keeps every integer without a sign unsigned.
      const std::int64_t value = element.get_int64().value_unsafe();
      out = value >= 0 ? Json(static_cast<std::uint64_t>(value)) : Json(value);
      return true;
    }
    case Type::UINT64:
      out = element.get_uint64().value_unsafe();
      return true;
    case Type::DOUBLE:
      out = element.get_double().value_unsafe();
      return true;
    case Type::BOOL:
      out = element.get_bool().value_unsafe();
      return true;
    case Type::NULL_VALUE:
      out = nullptr;
      return true;
  }
  return false;
}

std::optional<Json> read_large(std::string_view text, TakenBack& taken) {
  simdjson::dom::parser parser;
  if (parser.allocate(text.size(), kMaxJsonDepth) != simdjson::SUCCESS) return std::nullopt;
  const auto document = parser.parse(text.data(), text.size(), /*realloc_if_needed=*/true);
  if (document.error()) return std::nullopt;
  Json value;
  if (!copy_element(document.value_unsafe(), value, 0, taken)) return std::nullopt;
  return value;
}

// The library's own document builder, stopped as soon as nesting goes past
// the bound: the parse then fails as for malformed text, before any deep
// value exists.
class BoundedDocument : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  BoundedDocument(Json& into, TakenBack& taken)
      : json_sax_dom_parser(into, /*allow_exceptions=*/false), taken_(taken) {}

  bool start_object(std::size_t elements) {
    return deeper() && json_sax_dom_parser::start_object(elements);
  }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool start_array(std::size_t elements) {
    if (!deeper()) return false;
    Json bytes;
    if (taken_.next_array_is_list(bytes)) {
      // The emptied list's own end comes next and closes nothing.
      in_list_ = true;
      return json_sax_dom_parser::binary(bytes.get_binary());
    }
    return json_sax_dom_parser::start_array(elements);
  }
  bool end_array() {
    --depth_;
    if (std::exchange(in_list_, false)) return true;
    return json_sax_dom_parser::end_array();
  }
  bool string(std::string& value) {
    taken_.next_string_is_long(value);
    return json_sax_dom_parser::string(value);
  }

 private:
  bool deeper() { return ++depth_ <= kMaxJsonDepth; }

  TakenBack& taken_;
  bool in_list_ = false;
  std::size_t depth_ = 0;
};

std::optional<Json> read_with(std::string_view text, ByteLists* lists, LongStrings* strings) {
  TakenBack taken(lists, strings);
  if (text.size() >= kFastReadFrom) {
    if (auto value = read_large(text, taken)) return value;
    // The count starts again for the library's reader. The fast read fails
    // after moving values out only on nesting that this reader refuses too.
    taken = TakenBack(lists, strings);
  }
  Json value;
  BoundedDocument document(value, taken);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &document,
                                      nlohmann::detail::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  if (!parsed || document.is_errored()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Json> read_json(std::string_view text) { return read_with(text, nullptr, nullptr); }

std::optional<Json> read_page_json(std::string text) {
  // The long strings first: the lists are then sought in what is left.
  auto taken = take_long_strings(std::move(text));
  if (!taken) return std::nullopt;
  std::string& left = taken->text;
  ByteLists lists = take_byte_lists(left);
  return read_with(left, lists.empty() ? nullptr : &lists,
                   taken->strings.empty() ? nullptr : &taken->strings);
}

}  // namespace shell
