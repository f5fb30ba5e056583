/*
 * Maps each disk-bound file-system command name to a function that decodes its arguments through
 * FsCall and replies. Path commands go through on_path, which resolves and scope-checks the target
 * before calling the command's body. Handle commands find an OpenedFile or LineReader by "rid" in
 * the ResourceTable; open, create and read_text_file_lines add new ones there. Replies are either
 * JSON or raw bytes, chosen by answer and done. The table is built once on first use and only read
 * afterwards.
 */
#include "shell/services/fs/fs_commands.hpp"

#include <map>

#include "shell/services/fs/file_operations.hpp"
#include "shell/services/fs/line_reader.hpp"
#include "shell/services/fs/opened_file.hpp"

namespace shell {
namespace {

Result<ReplyPayload> done(Result<void> outcome) {
  if (!outcome) return outcome.error();
  // Commands that return nothing reply with JSON null.
  return ReplyPayload(Json(nullptr));
}

template <class T>
Result<ReplyPayload> answer(Result<T> outcome) {
  if (!outcome) return outcome.error();
  if constexpr (std::is_same_v<T, Bytes>) {
    // Bytes go back as a binary payload rather than a JSON array; any other type is wrapped in
    // Json.
    return ReplyPayload(std::move(outcome.value()));
  } else {
    return ReplyPayload(Json(std::move(outcome.value())));
  }
}

template <class T>
Result<std::shared_ptr<T>> resource(const FsCall& call, ResourceTable& resources) {
  return call.args().resource<T>("rid", resources);
}

Result<ReplyPayload> open_handle(const ScopedPath& path, const HandleAccess& options,
                                 ResourceTable& resources) {
  auto handle = OpenedFile::open(path, options);
  if (!handle) return handle.error();
  // The reply is the resource id the new handle gets, which later calls pass as "rid".
  return ReplyPayload(Json(resources.add(std::move(handle.value()))));
}

Result<HandleAccess> handle_access(const FsCall& call) {
  HandleAccess options;
  struct Flag {
    const char* name;
    bool HandleAccess::*member;
  };
  // Each flag defaults to false and is written through its member pointer; the first flag that is
  // not a boolean ends the call with an error.
  for (const Flag flag :
       {Flag{"write", &HandleAccess::write}, Flag{"append", &HandleAccess::append},
        Flag{"truncate", &HandleAccess::truncate}, Flag{"create", &HandleAccess::create},
        Flag{"createNew", &HandleAccess::create_new}}) {
    auto value = call.option_flag(flag.name, false);
    if (!value) return value.error();
    options.*flag.member = value.value();
  }
  // Reading is the default only of a file opened for nothing else.
  auto read = call.option_flag("read", !options.write && !options.append);
  if (!read) return read.error();
  options.read = read.value();
  return options;
}

Result<WholeWriteMode> whole_write_mode(const FsCall& call) {
  auto append = call.option_flag("append", false);
  if (!append) return append.error();
  // Unlike a handle, a whole-file write creates the file by default: {} writes with create true
  // and append false.
  auto create = call.option_flag("create", true);
  if (!create) return create.error();
  auto create_new = call.option_flag("createNew", false);
  if (!create_new) return create_new.error();
  return WholeWriteMode{append.value(), create.value(), create_new.value()};
}

Result<ReplyPayload> write_bytes(const FsCall& call, const Bytes& bytes) {
  auto path = call.target();
  if (!path) return path.error();
  auto options = whole_write_mode(call);
  if (!options) return options.error();
  return done(write_file(path.value(), bytes, options.value()));
}

Result<ReplyPayload> on_path(const FsCall& call,
                             Result<ReplyPayload> (*body)(const ScopedPath&, const FsCall&)) {
  auto path = call.target();
  if (!path) return path.error();
  return body(path.value(), call);
}

const std::map<std::string, FsCommand, std::less<>>& commands() {
  // A function-local static, so the table is built on first use and C++ guarantees that build
  // happens only once even when commands start on several threads.
  static const std::map<std::string, FsCommand, std::less<>> table = {
      {"exists",
       [](const FsCall& call, ResourceTable&) {
         return on_path(
             call, [](const ScopedPath& path, const FsCall&) { return answer(path_exists(path)); });
       }},
      {"mkdir",
       [](const FsCall& call, ResourceTable&) {
         // A non-boolean "recursive" fails the call before anything is created.
         return on_path(call, [](const ScopedPath& path, const FsCall& c) -> Result<ReplyPayload> {
           auto recursive = c.option_flag("recursive", false);
           if (!recursive) return recursive.error();
           return done(make_directory(path, recursive.value()));
         });
       }},
      {"read_dir",
       [](const FsCall& call, ResourceTable&) {
         return on_path(call, [](const ScopedPath& path, const FsCall&) {
           return answer(list_directory(path));
         });
       }},
      {"read_file",
       [](const FsCall& call, ResourceTable&) {
         return on_path(call, [](const ScopedPath& path, const FsCall&) {
           return answer(read_file_bytes(path));
         });
       }},
      // Bytes too: the page decodes the text itself.
      {"read_text_file",
       [](const FsCall& call, ResourceTable&) {
         return on_path(call, [](const ScopedPath& path, const FsCall&) {
           // The same bytes as read_file; only the command name differs.
           return answer(read_file_bytes(path));
         });
       }},
      {"remove",
       [](const FsCall& call, ResourceTable&) {
         // A non-boolean "recursive" fails the call before anything is removed.
         return on_path(call, [](const ScopedPath& path, const FsCall& c) -> Result<ReplyPayload> {
           auto recursive = c.option_flag("recursive", false);
           if (!recursive) return recursive.error();
           return done(remove_path(path, recursive.value()));
         });
       }},
      {"stat",
       [](const FsCall& call, ResourceTable&) {
         return on_path(call, [](const ScopedPath& path, const FsCall&) {
           // true and false are passed to file_info for stat and lstat respectively; lstat differs
           // only in that argument.
           return answer(file_info(path, true));
         });
       }},
      {"lstat",
       [](const FsCall& call, ResourceTable&) {
         return on_path(call, [](const ScopedPath& path, const FsCall&) {
           return answer(file_info(path, false));
         });
       }},
      {"truncate",
       [](const FsCall& call, ResourceTable&) {
         return on_path(call, [](const ScopedPath& path, const FsCall& c) -> Result<ReplyPayload> {
           // A missing or null "len" truncates to zero bytes.
           auto length = c.u64_or("len", 0);
           if (!length) return length.error();
           return done(truncate_path(path, length.value()));
         });
       }},
      {"rename",
       [](const FsCall& call, ResourceTable&) -> Result<ReplyPayload> {
         // Each side has its own base-folder option, so the two paths may be joined to different
         // folders.
         auto from = call.target("oldPath", "oldPathBaseDir");
         if (!from) return from.error();
         auto to = call.target("newPath", "newPathBaseDir");
         if (!to) return to.error();
         return done(rename_path(from.value(), to.value()));
       }},
      {"copy_file",
       [](const FsCall& call, ResourceTable&) -> Result<ReplyPayload> {
         // Both paths are resolved and scope-checked before any copying starts; the first failure
         // is returned.
         auto from = call.target("fromPath", "fromPathBaseDir");
         if (!from) return from.error();
         auto to = call.target("toPath", "toPathBaseDir");
         if (!to) return to.error();
         return done(copy_file(from.value(), to.value()));
       }},
      {"write_file",
       [](const FsCall& call, ResourceTable&) -> Result<ReplyPayload> {
         auto bytes = call.bytes("data");
         if (!bytes) return bytes.error();
         return write_bytes(call, bytes.value());
       }},
      {"write_text_file",
       [](const FsCall& call, ResourceTable&) -> Result<ReplyPayload> {
         auto text = call.text("data");
         if (!text) return text.error();
         // The text's bytes are written as they stand, with no re-encoding.
         return write_bytes(call, Bytes(text.value().begin(), text.value().end()));
       }},
      {"open",
       [](const FsCall& call, ResourceTable& resources) -> Result<ReplyPayload> {
         auto path = call.target();
         if (!path) return path.error();
         auto options = handle_access(call);
         if (!options) return options.error();
         return open_handle(path.value(), options.value(), resources);
       }},
      {"create",
       [](const FsCall& call, ResourceTable& resources) -> Result<ReplyPayload> {
         auto path = call.target();
         if (!path) return path.error();
         // create always opens for reading and writing, truncating an existing file and making a
         // missing one.
         return open_handle(path.value(),
                            {.read = true, .write = true, .truncate = true, .create = true},
                            resources);
       }},
      {"read",
       [](const FsCall& call, ResourceTable& resources) -> Result<ReplyPayload> {
         auto handle = resource<OpenedFile>(call, resources);
         if (!handle) return handle.error();
         // For handle calls "len" is required; unlike truncate it has no default.
         auto length = call.u64("len");
         if (!length) return length.error();
         return answer(handle.value()->read(length.value()));
       }},
      {"write",
       [](const FsCall& call, ResourceTable& resources) -> Result<ReplyPayload> {
         auto handle = resource<OpenedFile>(call, resources);
         if (!handle) return handle.error();
         auto bytes = call.bytes("data");
         if (!bytes) return bytes.error();
         return answer(handle.value()->write(bytes.value()));
       }},
      {"seek",
       [](const FsCall& call, ResourceTable& resources) -> Result<ReplyPayload> {
         auto handle = resource<OpenedFile>(call, resources);
         if (!handle) return handle.error();
         auto offset = call.i64("offset");
         if (!offset) return offset.error();
         auto whence = call.u64("whence");
         if (!whence) return whence.error();
         // Offset and whence pass to the handle unchecked beyond their types; a negative whence is
         // rejected by u64.
         return answer(handle.value()->seek(offset.value(), whence.value()));
       }},
      {"fstat",
       [](const FsCall& call, ResourceTable& resources) -> Result<ReplyPayload> {
         auto handle = resource<OpenedFile>(call, resources);
         if (!handle) return handle.error();
         return answer(handle.value()->stat());
       }},
      {"ftruncate",
       [](const FsCall& call, ResourceTable& resources) -> Result<ReplyPayload> {
         auto handle = resource<OpenedFile>(call, resources);
         if (!handle) return handle.error();
         auto length = call.u64("len");
         if (!length) return length.error();
         return done(handle.value()->truncate(length.value()));
       }},
      {"read_text_file_lines",
       [](const FsCall& call, ResourceTable& resources) -> Result<ReplyPayload> {
         auto path = call.target();
         if (!path) return path.error();
         auto reader = LineReader::open(path.value());
         if (!reader) return reader.error();
         // The reader is kept as a resource so later calls can fetch one line each.
         return ReplyPayload(Json(resources.add(std::move(reader.value()))));
       }},
      // The next line's bytes and the flag byte 0, or the single byte 1 once
      // the file has ended, which also lets go of the reader.
      {"read_text_file_lines_next",
       [](const FsCall& call, ResourceTable& resources) -> Result<ReplyPayload> {
         auto reader = resource<LineReader>(call, resources);
         if (!reader) return reader.error();
         auto line = reader.value()->next();
         if (!line) return line.error();
         if (!line.value()) {
           // The same "rid" member that found the reader above is read again here, to drop the
           // reader from the table.
           resources.close(call.rid().value());
           return ReplyPayload(Bytes{1});
         }
         // The flag goes last, so an empty line arrives as the single byte 0, which cannot be
         // mistaken for the end marker 1.
         line.value()->push_back(0);
         return ReplyPayload(std::move(*line.value()));
       }},
  };
  return table;
}

}  // namespace

FsCommand find_fs_command(std::string_view name) {
  // The table's std::less<> comparator lets the string_view be looked up without building a
  // std::string.
  const auto it = commands().find(name);
  return it == commands().end() ? nullptr : it->second;
}

}  // namespace shell
