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

// A server on a free port of 127.0.0.1 for a test fixture: routes go on
// `server` before start(), and stop() ends it in the fixture's TearDown.
struct LoopbackHttpServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  // False when no port was free.
  bool start() {
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return false;
    thread = serve(server);
    return true;
  }
  void stop() {
    if (!thread.joinable()) return;
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
};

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

// /hop/N redirects to /hop/N-1; /hop/0 answers "arrived".
inline void serve_redirect_chain(httplib::Server& server) {
  server.Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const int left = std::stoi(request.matches[1]);
    if (left == 0) {
      response.set_content("arrived", "text/plain");
    } else {
      response.set_redirect("/hop/" + std::to_string(left - 1));
    }
  });
}

// A body whose bytes repeat with a period prime to every power of two, so
// that a piece lost, doubled or moved cannot go unseen.
inline std::string patterned_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

}  // namespace testing_support
