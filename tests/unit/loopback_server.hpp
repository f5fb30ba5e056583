// Runs a bound cpp-httplib server on a thread of its own.
#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace testing_support {

// Returns once the server accepts connections: a stop() that came before the
// server loop began would be lost, and joining the thread would hang.
inline std::thread serve(httplib::Server& server) {
  std::thread thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return thread;
}

// Binds the fixed Brevindel port on a loopback address no other process
// holds, and returns that address ("" when none was free). cpp-httplib's
// default SO_REUSEPORT would let a test running side by side bind the same
// address and receive half of this one's requests.
inline std::string bind_port_8000_alone(httplib::Server& server) {
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string candidate = "127.0.0." + std::to_string(2 + random() % 250);
    if (server.bind_to_port(candidate.c_str(), 8000)) return candidate;
  }
  return "";
}

}  // namespace testing_support
