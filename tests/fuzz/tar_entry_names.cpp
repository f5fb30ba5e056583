// An archive entry's name becomes a path that stays inside the destination,
// or is refused.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/archive/tar_entry_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The archive reader hands names over as C strings.
  const std::string name(reinterpret_cast<const char*>(data), size);
  const auto relative = shell::tar_entry_relative_name(name.c_str());
  if (!relative) return 0;
  FUZZ_CHECK(!relative->empty());
  FUZZ_CHECK(relative->find('\\') == std::string::npos);
  std::size_t start = 0;
  while (start <= relative->size()) {
    auto end = relative->find('/', start);
    if (end == std::string::npos) end = relative->size();
    const std::string_view part(relative->data() + start, end - start);
    FUZZ_CHECK(!part.empty() && part != "." && part != "..");
    start = end + 1;
  }
  return 0;
}
