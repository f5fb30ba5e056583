#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace shell {

// The exit code of every failed start-up.
inline constexpr int kStartupFailureCode = 101;

// Writes one line on standard error; a stream that is not attached drops it.
void print_error_line(std::string_view line);

// Writes the line and ends the process at once with code 101.
[[noreturn]] void fail_startup(std::string_view line);

// Runs body on a new thread with the given name and stack size and waits for
// it. Fails with the system's description when the thread cannot be made.
Result<void> run_on_thread(const std::string& name, std::size_t stack_size,
                           const std::function<void()>& body);

}  // namespace shell
