/*
 * Serves the "path" service's commands. run dispatches each command name to a handler that reads
 * its arguments through CallArgs and returns a Result holding Json, and PathService::handle
 * settles the page call's reply with that result. Base folders are given by number and resolved
 * against the app's configured identity. The other commands wrap the text functions of path_names,
 * and resolve also reads the process's current folder. An unknown command fails with
 * command_not_found.
 */
#include "shell/builtins/path/path_service.hpp"

#include <unistd.h>

#include <filesystem>

#include "shell/builtins/path/path_names.hpp"
#include "shell/core/app/app.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/core/ipc/command_key.hpp"
#include "shell/core/os/base_folders.hpp"

namespace shell {
namespace {

Result<BaseFolder> directory_arg(const CallArgs& args) {
  auto found = args.member("directory");
  if (!found) return found.error();
  const Json& value = *found.value();
  if (!value.is_number_integer()) {
    return args.invalid("directory", invalid_type(value, "a base folder number"));
  }
  // Any signed value, or an unsigned one up to 23, goes to base_folder_from_number; a larger
  // unsigned value is refused without being read as a signed integer.
  const bool small = !value.is_number_unsigned() || value.get<std::uint64_t>() <= 23;
  auto folder = small ? base_folder_from_number(value.get<std::int64_t>()) : std::nullopt;
  if (!folder) {
    return args.invalid("directory", "invalid value: integer `" + value.dump() +
                                         "`, expected a base folder number from 1 to 23");
  }
  return *folder;
}

Result<Json> resolve_directory(App& app, const CallArgs& args) {
  auto folder = directory_arg(args);
  if (!folder) return folder.error();
  auto path = args.optional_string("path");
  if (!path) return path.error();
  auto resolved = resolve_base_folder(folder.value(), app.context().config.identity);
  if (!resolved) return resolved.error();
  // Without a path the base folder itself is the answer; with one it is joined by join_path_parts,
  // so "a" under "/home/u" gives "/home/u/a".
  if (!path.value()) return Json(resolved.value());
  return Json(join_path_parts({resolved.value(), *path.value()}));
}

// The commands that take one `path` and answer something about it, or the
// text refusal when the path has nothing to answer.
template <class Answer>
Result<Json> about_path(const CallArgs& args, Answer answer, const char* refusal = "") {
  auto path = args.string("path");
  if (!path) return path.error();
  std::optional<Json> found = answer(path.value());
  // The empty default refusal serves callers whose answer is never empty, such as normalize and
  // is_absolute.
  if (!found) return fail(refusal);
  return std::move(*found);
}

std::optional<Json> text_or_nothing(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return Json(std::move(*text));
}

Result<Json> basename(const CallArgs& args) {
  auto ext = args.optional_string("ext");
  auto name = about_path(
      args, [](const std::string& path) { return text_or_nothing(path_file_name(path)); },
      "path does not have a basename");
  if (!name) return name;
  if (!ext) return ext.error();
  std::string text = name.value();
  // The suffix is cut only when the name ends with it: "a.txt" with ext ".txt" gives "a", and an
  // ext equal to the whole name leaves "".
  if (ext.value() && text.ends_with(*ext.value())) text.resize(text.size() - ext.value()->size());
  return Json(text);
}

Result<Json> resolve(const CallArgs& args) {
  auto paths = args.strings("paths");
  if (!paths) return paths.error();
  std::error_code error;
  // Relative parts resolve against the process's working folder, which is read anew on each call.
  const auto working_folder = std::filesystem::current_path(error);
  if (error) return fail(error.message());
  return Json(resolve_path(working_folder.string(), paths.value()));
}

Result<Json> run(App& app, const std::string& command, const CallArgs& args) {
  if (command == "resolve_directory") return resolve_directory(app, args);
  if (command == "join") {
    auto paths = args.strings("paths");
    if (!paths) return paths.error();
    return Json(join_path_parts(paths.value()));
  }
  if (command == "extname") {
    return about_path(
        args, [](const std::string& path) { return text_or_nothing(path_extension(path)); },
        "path does not have an extension");
  }
  if (command == "basename") return basename(args);
  if (command == "dirname") {
    return about_path(
        args, [](const std::string& path) { return text_or_nothing(path_parent(path)); },
        "path does not have a parent");
  }
  if (command == "normalize") {
    return about_path(
        args, [](const std::string& path) { return std::optional<Json>(normalize_path(path)); });
  }
  if (command == "is_absolute") {
    // Only a leading "/" counts as absolute, which matches the single separator that path_names
    // uses.
    return about_path(
        args, [](const std::string& path) { return std::optional<Json>(path.starts_with('/')); });
  }
  if (command == "resolve") return resolve(args);
  return fail(command_not_found("path", command));
}

class PathService final : public Service {
 public:
  PathService() : Service("path") {}
  void handle(App& app, const std::string& command, PageCall& call) override {
    // Both the value and the failure of run reach the page through settle.
    call.reply.settle(run(app, command, CallArgs(call.body, command)));
  }
};

}  // namespace

// Each call builds a new service object, which the caller owns.
std::unique_ptr<Service> path_service() { return std::make_unique<PathService>(); }

}  // namespace shell
