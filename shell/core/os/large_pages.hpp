#pragma once

#include <cstddef>

namespace shell {

// Asks the system to back the untouched memory at [data, data + size) with
// large pages where it can: a buffer of tens of MiB then costs a few dozen
// page faults to fill instead of thousands, which on some virtual machines
// take longer than the copy itself. Only whole large pages inside the range
// are affected; small ranges are left alone.
void advise_large_pages(void* data, std::size_t size);

}  // namespace shell
