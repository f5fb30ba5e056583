#pragma once

#include <string>

namespace shell {

// The system's message for an error number, trailing white space removed,
// followed by " (os error N)".
std::string describe_os_error(int code);

// describe_os_error(errno) at the moment of the call.
std::string describe_last_os_error();

}  // namespace shell
