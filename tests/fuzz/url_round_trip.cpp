// A URL's serialisation reads back as the same URL: what a scope checked is
// what a service then uses.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/core/acl/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = shell::parse_url(text);
  if (!url) return 0;
  const std::string href = url.value().href();
  const auto again = shell::parse_url(href);
  FUZZ_CHECK(again);
  FUZZ_CHECK(again.value().href() == href);
  FUZZ_CHECK(again.value().scheme == url.value().scheme);
  FUZZ_CHECK(again.value().host == url.value().host);
  FUZZ_CHECK(again.value().port == url.value().port);
  FUZZ_CHECK(again.value().path == url.value().path);
  return 0;
}
