#include "shell/core/os/process_start.hpp"

#include <filesystem>

#include "shell/core/os/read_whole_file.hpp"

namespace shell {

std::string running_executable_path() {
  std::error_code error;
  auto path = std::filesystem::canonical("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

// The kernel keeps the arguments as one block of NUL-terminated texts, so the
// shell has them without the program's entry having to pass them on.
std::vector<std::string> process_arguments() {
  std::vector<std::string> arguments;
  auto block = read_whole_file("/proc/self/cmdline");
  if (!block) return arguments;
  const std::string& text = block.value();
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\0', at);
    arguments.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return arguments;
}

}  // namespace shell
