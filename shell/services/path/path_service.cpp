/*
 * Answers the page's "path" commands, mostly by working on path strings. Two of them look outside:
 * resolve_directory turns a base folder number into that folder for this app's identity, and
 * resolve starts from the process's working folder. run picks a helper by command name, and each
 * helper returns a Result<Json>. PathService turns a value into a resolve and an error into a
 * reject with its message.
 */
#include "shell/services/path/path_service.hpp"

#include <unistd.h>

#include <filesystem>

#include "shell/core/app.hpp"
#include "shell/core/base_folders.hpp"
#include "shell/core/call_args.hpp"
#include "shell/services/path/path_names.hpp"

namespace shell {
namespace {

Result<BaseFolder> directory_arg(const CallArgs& args) {
  auto found = args.member("directory");
  if (!found) return found.error();
  const Json& value = *found.value();
  if (!value.is_number_integer()) {
    return args.invalid("directory", invalid_type(value, "a base folder number"));
  }
  // Unsigned integers above 23 are refused here, before get<std::int64_t> could turn them into
  // another number. Other integers go to base_folder_from_number, which decides the range. For
  // example, 18446744073709551615 is unsigned and large, so folder stays empty and the error
  // quotes it.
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
  // Without a path, the folder itself is the answer. With one, the path is joined after the folder
  // through join_path_parts.
  if (!path.value()) return Json(resolved.value());
  return Json(join_path_parts({resolved.value(), *path.value()}));
}

Result<Json> extname(const CallArgs& args) {
  auto path = args.string("path");
  if (!path) return path.error();
  auto extension = path_extension(path.value());
  if (!extension) return fail("path does not have an extension");
  return Json(*extension);
}

Result<Json> basename(const CallArgs& args) {
  auto path = args.string("path");
  if (!path) return path.error();
  auto ext = args.optional_string("ext");
  if (!ext) return ext.error();
  auto name = path_file_name(path.value());
  if (!name) return fail("path does not have a basename");
  // ext is removed only when it is a suffix of the file name: a name "b.txt" with ext ".txt"
  // becomes "b", and with ext ".md" it stays "b.txt".
  if (ext.value() && name->ends_with(*ext.value())) {
    name->resize(name->size() - ext.value()->size());
  }
  return Json(*name);
}

Result<Json> dirname(const CallArgs& args) {
  auto path = args.string("path");
  if (!path) return path.error();
  auto parent = path_parent(path.value());
  if (!parent) return fail("path does not have a parent");
  return Json(*parent);
}

Result<Json> resolve(const CallArgs& args) {
  auto paths = args.strings("paths");
  if (!paths) return paths.error();
  std::error_code error;
  // Relative paths are resolved against the process's current folder, so the answer depends on
  // where the program runs. If that folder cannot be read, the call fails with the system error's
  // text.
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
  if (command == "extname") return extname(args);
  if (command == "basename") return basename(args);
  if (command == "dirname") return dirname(args);
  if (command == "normalize" || command == "is_absolute") {
    auto path = args.string("path");
    if (!path) return path.error();
    // is_absolute only looks for a leading slash and does no normalising: "/x" is true and
    // "a/../b" is false.
    if (command == "is_absolute") return Json(path.value().starts_with('/'));
    return Json(normalize_path(path.value()));
  }
  if (command == "resolve") return resolve(args);
  // Unknown commands get a message of the form "Command plugin:path|name not found".
  return fail("Command plugin:path|" + command + " not found");
}

class PathService final : public Service {
 public:
  PathService() : Service("path") {}
  void handle(App& app, const std::string& command, Invoke& call) override {
    auto answer = run(app, command, CallArgs(call.body, command));
    if (answer) {
      call.reply.resolve(std::move(answer.value()));
    } else {
      call.reply.reject(answer.error().message);
    }
  }
};

}  // namespace

std::unique_ptr<Service> path_service() { return std::make_unique<PathService>(); }

}  // namespace shell
