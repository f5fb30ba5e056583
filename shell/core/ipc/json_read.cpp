#include "shell/core/ipc/json_read.hpp"

namespace shell {
namespace {

// The library's own document builder, stopped as soon as nesting goes past
// the bound: the parse then fails as for malformed text, before any deep
// value exists.
class BoundedDocument : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit BoundedDocument(Json& into) : json_sax_dom_parser(into, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t elements) {
    return deeper() && json_sax_dom_parser::start_object(elements);
  }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool start_array(std::size_t elements) {
    return deeper() && json_sax_dom_parser::start_array(elements);
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }

 private:
  bool deeper() { return ++depth_ <= kMaxJsonDepth; }

  std::size_t depth_ = 0;
};

}  // namespace

std::optional<Json> read_json(std::string_view text) {
  Json value;
  BoundedDocument document(value);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &document,
                                      nlohmann::detail::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  if (!parsed || document.is_errored()) return std::nullopt;
  return value;
}

}  // namespace shell
