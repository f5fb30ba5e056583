#include "shell/core/os/large_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace shell {

namespace {
constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
}  // namespace

void advise_large_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  const auto from = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (from + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (from + size) & ~(kLargePage - 1);
  // Only a hint: where the system has no large pages to give, the range
  // stays as it was.
  if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace shell
