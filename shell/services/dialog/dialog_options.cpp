/*
 * Turns a page call's arguments into the requests that the platform's dialogs take.
 * path_pick_request reads the `options` object of open and save, and message_prompt reads the
 * `message`, `title` and `kind` of message boxes. Members wraps one object so that a wrong type is
 * reported against its key through CallArgs::invalid. Each reader returns the first failure it
 * meets.
 */
#include "shell/services/dialog/dialog_options.hpp"

namespace shell {
namespace {

// Reads optional members of one object argument with the shell's refusals.
class Members {
 public:
  // Holds references only, so args and object must outlive it.
  Members(const CallArgs& args, std::string_view key, const Json& object)
      : args_(args), key_(key), object_(object) {}

  // An absent member and one set to null both read as missing.
  const Json* find(std::string_view name) const {
    const auto it = object_.find(name);
    return it == object_.end() || it->is_null() ? nullptr : &*it;
  }
  Error wrong(const Json& found, std::string_view expected) const {
    return args_.invalid(key_, invalid_type(found, expected));
  }
  // {"title": 3} is refused as not a string; a missing member gives an empty optional.
  Result<std::optional<std::string>> text(std::string_view name) const {
    const Json* found = find(name);
    if (!found) return std::optional<std::string>();
    if (!found->is_string()) return wrong(*found, "a string");
    return std::optional<std::string>(found->get<std::string>());
  }
  Result<bool> flag(std::string_view name) const {
    const Json* found = find(name);
    if (!found) return false;
    if (!found->is_boolean()) return wrong(*found, "a boolean");
    return found->get<bool>();
  }

 private:
  const CallArgs& args_;
  std::string_view key_;
  const Json& object_;
};

// name and extensions are both required; when one is absent, the error shows null as what was
// found. The first extension that is not a string fails the whole filter.
Result<FileTypeChoice> filter_of(const Members& members, const Json& given) {
  if (!given.is_object()) return members.wrong(given, "a map");
  const auto name = given.find("name");
  if (name == given.end() || !name->is_string()) {
    return members.wrong(name == given.end() ? Json() : *name, "a string");
  }
  const auto extensions = given.find("extensions");
  if (extensions == given.end() || !extensions->is_array()) {
    return members.wrong(extensions == given.end() ? Json() : *extensions, "a sequence");
  }
  FileTypeChoice filter{name->get<std::string>(), {}};
  for (const Json& extension : *extensions) {
    if (!extension.is_string()) return members.wrong(extension, "a string");
    filter.extensions.push_back(extension.get<std::string>());
  }
  return filter;
}

}  // namespace

// Members are read as title, then defaultPath, then filters, then the refused flags, so the first
// bad one is the one reported. For save, the flags are not read at all.
Result<PathPickRequest> path_pick_request(const CallArgs& args, bool open) {
  auto given = args.member("options");
  if (!given) return given.error();
  const Json& object = *given.value();
  if (!object.is_object()) return args.invalid("options", invalid_type(object, "a map"));
  const Members members(args, "options", object);

  PathPickRequest options;
  auto title = members.text("title");
  if (!title) return title.error();
  options.title = std::move(title.value());
  auto default_path = members.text("defaultPath");
  if (!default_path) return default_path.error();
  options.default_path = std::move(default_path.value());
  if (const Json* filters = members.find("filters")) {
    if (!filters->is_array()) return members.wrong(*filters, "a sequence");
    for (const Json& filter : *filters) {
      auto read = filter_of(members, filter);
      if (!read) return read.error();
      options.filters.push_back(std::move(read.value()));
    }
  }
  if (open) {
    // Only true is refused; false, null or a missing flag passes.
    for (const char* refused : {"directory", "multiple"}) {
      auto set = members.flag(refused);
      if (!set) return set.error();
      if (set.value()) {
        return args.invalid("options", std::string("`") + refused + "` is not supported");
      }
    }
  }
  return options;
}

// message is required. Without kind, options.kind keeps MessagePrompt's default, and a kind such
// as "fatal" is refused with the three accepted values named.
Result<MessagePrompt> message_prompt(const CallArgs& args, AnswerButtons buttons) {
  MessagePrompt options;
  options.buttons = buttons;
  auto text = args.string("message");
  if (!text) return text.error();
  options.text = std::move(text.value());
  auto title = args.optional_string("title");
  if (!title) return title.error();
  options.title = std::move(title.value());
  auto kind = args.optional_string("kind");
  if (!kind) return kind.error();
  if (kind.value()) {
    if (*kind.value() == "info") {
      options.kind = MessageSeverity::Info;
    } else if (*kind.value() == "warning") {
      options.kind = MessageSeverity::Warning;
    } else if (*kind.value() == "error") {
      options.kind = MessageSeverity::Error;
    } else {
      return args.invalid("kind", "unknown variant `" + *kind.value() +
                                      "`, expected one of `info`, `warning`, `error`");
    }
  }
  return options;
}

}  // namespace shell
