#include "shell/core/os/extended_attributes.hpp"

#include <sys/types.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/core/os/os_error.hpp"

namespace shell {
namespace {

// Asks read for the size first and then fills a buffer of that size, again
// when the attribute grew in between. Nothing, with errno set, on failure.
template <typename Read>
std::optional<std::string> read_sized(Read read) {
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return bytes;
    }
    if (errno != ERANGE) return std::nullopt;
  }
}

std::optional<std::string> list_names(const AttributeSource& file) {
  return read_sized([&](char* names, std::size_t size) {
    return file.fd >= 0 ? ::flistxattr(file.fd, names, size)
                        : ::llistxattr(file.path.c_str(), names, size);
  });
}

std::optional<std::string> value_of(const AttributeSource& file, const std::string& name) {
  return read_sized([&](char* value, std::size_t size) {
    return file.fd >= 0 ? ::fgetxattr(file.fd, name.c_str(), value, size)
                        : ::lgetxattr(file.path.c_str(), name.c_str(), value, size);
  });
}

// The names a file's list holds, each ended by a NUL; none where the file
// system keeps no extended attributes.
Result<std::vector<std::string>> names_of(const AttributeSource& file) {
  const auto list = list_names(file);
  if (!list) {
    if (errno == ENOTSUP || errno == ENOSYS) return std::vector<std::string>{};
    return fail("Cannot carry the extended attributes over to the new copy: " +
                describe_last_os_error());
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list->size();) {
    const std::size_t end = std::min(list->find('\0', at), list->size());
    if (end > at) names.emplace_back(*list, at, end - at);
    at = end + 1;
  }
  return names;
}

Error not_carried(const std::string& name) {
  return fail("Cannot carry the extended attribute " + name +
              " over to the new copy: " + describe_last_os_error());
}

}  // namespace

Result<void> copy_extended_attributes(const AttributeSource& from, int to) {
  const AttributeSource copy{to, {}};
  auto wanted = names_of(from);
  if (!wanted) return wanted.error();
  auto present = names_of(copy);
  if (!present) return present.error();

  for (const auto& name : present.value()) {
    if (std::find(wanted.value().begin(), wanted.value().end(), name) != wanted.value().end()) {
      continue;
    }
    if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
      return fail("Cannot take the extended attribute " + name +
                  " off the new copy: " + describe_last_os_error());
    }
  }
  for (const auto& name : wanted.value()) {
    const auto value = value_of(from, name);
    if (!value) {
      // Gone since the list was read: nothing left to carry.
      if (errno == ENODATA) continue;
      return not_carried(name);
    }
    // What the copy already holds needs no right to set it, such as the
    // security label every new file of the folder is given.
    if (value_of(copy, name) == value) continue;
    if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) {
      return not_carried(name);
    }
  }
  return {};
}

}  // namespace shell
