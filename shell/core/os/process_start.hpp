#pragma once

#include <string>
#include <vector>

namespace shell {

// The canonical path of the running executable; empty when the system does
// not say.
std::string running_executable_path();

// The command line this process was started with, the program first, as main
// received it.
std::vector<std::string> process_arguments();

}  // namespace shell
