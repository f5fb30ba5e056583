#include <malloc.h>

#include "program/run.hpp"

// start_program: the process entry; the program's own code reads no arguments.
int main() {
  // Buffers of 8 MiB and more (a show file, a call's body, an answer) go back
  // to the system when freed. Left to itself the allocator keeps ever larger
  // ones in its heap after the first is freed, and the program would hold
  // the memory of the largest show it has read for as long as it runs.
  // Setting the first fixes the second at its default, which would give the
  // heap's top back after every call of a MiB and fault it in again on the
  // next; twice the first is what the allocator would have chosen.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  connector::run();
  return 0;
}
