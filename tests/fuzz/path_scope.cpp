// The path scope never admits a path holding NUL or one outside its folders
// after normalisation, and a file's own escaped glob admits that file only.
// Input: a path, a newline, a second path.
#include <fnmatch.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/core/acl/path_scope.hpp"

namespace {

const std::string kHome = "/home/op/.local/share";
const std::string kLocal = kHome + "/com.example.fuzz";

shell::Identity identity() {
  shell::Identity id;
  id.identifier = "com.example.fuzz";
  return id;
}

bool inside_local(std::string_view path) {
  const auto normal = shell::normalize_absolute_path(path);
  return normal && (*normal == kLocal || normal->starts_with(kLocal + "/"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("XDG_DATA_HOME", kHome.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view path = input.substr(0, newline);
  const std::string_view other =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  shell::PermissionScope local;
  local.allow = {{{"path", "$APPLOCALDATA"}}, {{"path", "$APPLOCALDATA/**"}}};
  for (const auto candidate : {path, other}) {
    if (shell::path_scope_allows(local, candidate, identity())) {
      FUZZ_CHECK(candidate.find('\0') == std::string_view::npos);
      FUZZ_CHECK(inside_local(candidate));
    }
  }

  // The second part as a glob of its own: any text, matched in bounded time.
  shell::PermissionScope any;
  any.allow = {{{"path", std::string(other)}}};
  const bool admitted = shell::path_scope_allows(any, path, identity());

  // Within one component, "*" and "?" mean what they mean to the shell.
  const auto plain_component = [](std::string_view text) {
    return !text.empty() && text != "." && text != ".." && text != "**" &&
           text.find_first_of(std::string_view("/[\\\0", 4)) == std::string_view::npos;
  };
  if (path.starts_with('/') && other.starts_with('/') && plain_component(path.substr(1)) &&
      plain_component(other.substr(1))) {
    const std::string pattern(other.substr(1)), name(path.substr(1));
    FUZZ_CHECK(admitted == (fnmatch(pattern.c_str(), name.c_str(), 0) == 0));
  }

  const auto normal = shell::normalize_absolute_path(path);
  if (!normal || path.find('\0') != std::string_view::npos) return 0;
  shell::PermissionScope exact;
  exact.allow = {{{"path", shell::escape_path_glob(*normal)}}};
  FUZZ_CHECK(shell::path_scope_allows(exact, path, identity()));
  if (shell::path_scope_allows(exact, other, identity())) {
    FUZZ_CHECK(shell::normalize_absolute_path(other) == normal);
  }
  return 0;
}
