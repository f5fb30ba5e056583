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

// The byte lists taken out of a text, put back as binary values where their
// emptied arrays are met, counting arrays in the order the text opens them.
// A list is moved out when met: the fast read fails after that only on
// nesting too deep, which fails the library's reader as well.
class ByteListsBack {
 public:
  explicit ByteListsBack(ByteLists* lists) : lists_(lists) {}

  // Whether the array opened next is an emptied byte list; if so, its bytes.
  bool next_array_is_list(Json& out) {
    const std::size_t ordinal = arrays_++;
    if (!lists_) return false;
    const auto found = lists_->find(ordinal);
    if (found == lists_->end()) return false;
    out = Json::binary(std::move(found->second));
    return true;
  }

 private:
  ByteLists* lists_;
  std::size_t arrays_ = 0;
};

bool copy_element(simdjson::dom::element element, Json& out, std::size_t depth,
                  ByteListsBack& lists) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      if (depth >= kMaxJsonDepth) return false;
      if (lists.next_array_is_list(out)) return true;
      const simdjson::dom::array array = element.get_array().value_unsafe();
      out = Json::array();
      for (simdjson::dom::element item : array) {
        Json value;
        if (!copy_element(item, value, depth + 1, lists)) return false;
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
        if (!copy_element(field.value, value, depth + 1, lists)) return false;
        // The last of repeated names wins, as with the library's reader.
        out[std::string(field.key)] = std::move(value);
      }
      return true;
    }
    case Type::STRING:
      out = std::string(element.get_string().value_unsafe());
      return true;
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

std::optional<Json> read_large(std::string_view text, ByteLists* taken) {
  simdjson::dom::parser parser;
  if (parser.allocate(text.size(), kMaxJsonDepth) != simdjson::SUCCESS) return std::nullopt;
  const auto document = parser.parse(text.data(), text.size(), /*realloc_if_needed=*/true);
  if (document.error()) return std::nullopt;
  Json value;
  ByteListsBack lists(taken);
  if (!copy_element(document.value_unsafe(), value, 0, lists)) return std::nullopt;
  return value;
}

// The library's own document builder, stopped as soon as nesting goes past
// the bound: the parse then fails as for malformed text, before any deep
// value exists.
class BoundedDocument : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  BoundedDocument(Json& into, ByteLists* taken)
      : json_sax_dom_parser(into, /*allow_exceptions=*/false), lists_(taken) {}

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
    if (lists_.next_array_is_list(bytes)) {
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

 private:
  bool deeper() { return ++depth_ <= kMaxJsonDepth; }

  ByteListsBack lists_;
  bool in_list_ = false;
  std::size_t depth_ = 0;
};

std::optional<Json> read_with(std::string_view text, ByteLists* taken) {
  if (text.size() >= kFastReadFrom) {
    if (auto value = read_large(text, taken)) return value;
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

std::optional<Json> read_json(std::string_view text) { return read_with(text, nullptr); }

std::optional<Json> read_json_taking_byte_lists(std::span<char> text) {
  ByteLists lists = take_byte_lists(text);
  return read_with(std::string_view(text.data(), text.size()), lists.empty() ? nullptr : &lists);
}

}  // namespace shell
