// Runs a bound cpp-httplib server on a thread of its own.
#pragma once

#include <httplib.h>

#include <chrono>
#include <thread>

namespace testing_support {

// Returns once the server accepts connections: a stop() that came before the
// server loop began would be lost, and joining the thread would hang.
inline std::thread serve(httplib::Server& server) {
  std::thread thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return thread;
}

}  // namespace testing_support
