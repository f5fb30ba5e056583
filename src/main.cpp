#include "program/run.hpp"

// start_program: the process entry; the program's own code reads no arguments.
int main() {
  connector::run();
  return 0;
}
