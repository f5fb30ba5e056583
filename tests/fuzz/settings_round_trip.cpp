// A settings file that reads as a table is written and read back as the same
// table, and writing that again gives the same bytes.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/services/store/settings_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto table = shell::settings_from_file_text(bytes);
  if (!table) return 0;
  const std::string text = shell::settings_file_text(*table);
  const auto again = shell::settings_from_file_text(text);
  FUZZ_CHECK(again);
  FUZZ_CHECK(*again == *table);
  FUZZ_CHECK(shell::settings_file_text(*again) == text);
  return 0;
}
