#include <malloc.h>

#include "program/run.hpp"

// start_program: the process entry; the program's own code reads no arguments.
int main() {
  // Buffers of 8 MiB and more (a show file, a call's body, an answer) go back
  // to the system when freed. Left to itself the allocator keeps ever larger
  // ones in its heap after the first is freed, and the program would hold
  // the memory of the largest show it has read for as long as it runs.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  connector::run();
  return 0;
}
