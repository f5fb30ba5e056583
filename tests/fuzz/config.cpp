// The configuration and permission readers take any text: they read it or
// throw, and never crash on a malformed or deeply nested one.
#include <cstdint>
#include <exception>
#include <string_view>

#include "shell/core/acl/permission_reader.hpp"
#include "shell/core/app/config_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    (void)shell::read_compiled_config(text);
  } catch (const std::exception&) {
  }
  try {
    (void)shell::read_permission_set(text);
  } catch (const std::exception&) {
  }
  return 0;
}
