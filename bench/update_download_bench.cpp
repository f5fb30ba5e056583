// The update package's download and its signature check, with figures:
//  - a package from a loopback HTTPS server into memory, with its progress
//    messages, against curl fetching the same URL to /dev/null, the two
//    taking turns;
//  - the minisign check of a package of the same size, prehashed ("ED", as
//    releases are signed) and legacy ("Ed").
//
//   build/bench/update_download_bench [megabytes] [runs]
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.hpp"
#include "minisign_signer.hpp"
#include "shell/services/updater/minisign.hpp"
#include "shell/services/updater/package_download.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes the samples by value, so sorting leaves the caller's vector alone. For an even count it
// picks the upper of the two middle values: with four samples, index 4 / 2 = 2 is the third
// smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A fixed seed, so every run serves and signs the same bytes. Words are written eight at a time,
// so a size that is not a multiple of 8 leaves its last few bytes zero.
std::string random_bytes(std::size_t size) {
  std::string data(size, '\0');
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(&data[i], &word, 8);
  }
  return data;
}

// A view over the string's own storage with no copy, valid only while the string lives unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

int main(int argc, char** argv) {
  // With the defaults, a 100 MB package and 5 runs; megabytes << 20 below turns 100 into 104857600
  // bytes.
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 100;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
  const fs::path tls = fs::path(BINARY_DIR) / "test-tls";
  // The server, our client and curl all use the ca.pem, server.pem and server.key in tls, so the
  // run stops if the script fails.
  if (std::system(
          (std::string(SOURCE_DIR) + "/tests/fixtures/make-test-tls " + tls.string()).c_str()) !=
      0) {
    return 1;
  }
  const std::string package = random_bytes(megabytes << 20);
  const double mib = static_cast<double>(package.size()) / (1 << 20);

  httplib::SSLServer server((tls / "server.pem").c_str(), (tls / "server.key").c_str());
  // The handler captures package by reference, so every request sends the whole package from
  // memory.
  server.Get("/package", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(package, "application/octet-stream");
  });
  // The system picks the port; 0 or less means binding failed.
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread thread = testing_support::serve(server);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/package";

  shell::HttpClientSettings settings;
  // Our client trusts the test CA through extra_ca_file, as curl does through --cacert.
  settings.extra_ca_file = (tls / "ca.pem").string();
  const auto client = shell::HttpClient::create(settings).value();
  const std::string curl =
      "curl -sf --cacert '" + (tls / "ca.pem").string() + "' -o /dev/null '" + url + "'";
  std::vector<double> ours, theirs;
  std::size_t events = 0;
  // The two downloads take turns within each run, so a change in machine load falls on both alike.
  for (int run = 0; run < runs; ++run) {
    shell::HttpRequest request;
    request.url = url;
    // The count is reset each run, so the printed count comes from the last run only.
    events = 0;
    auto start = Clock::now();
    auto downloaded = shell::download_package(client, request, [&](shell::Json) { ++events; });
    ours.push_back(seconds_since(start));
    // A download that succeeds but returns fewer bytes than were served is also a failure,
    // reported as "short".
    if (!downloaded || downloaded.value().size() != package.size()) {
      std::fprintf(stderr, "download failed: %s\n",
                   downloaded ? "short" : downloaded.error().message.c_str());
      return 1;
    }
    start = Clock::now();
    // curl's time includes starting its process, and any nonzero exit ends the benchmark.
    if (std::system(curl.c_str()) != 0) return 1;
    theirs.push_back(seconds_since(start));
  }
  server.stop();
  thread.join();

  const testing_support::TestKey key;
  // The default sign_file call gives the prehashed signature and false gives the legacy one,
  // matching the labels printed below.
  const std::string prehashed =
      testing_support::base64(testing_support::sign_file(key, package).text());
  const std::string legacy =
      testing_support::base64(testing_support::sign_file(key, package, false).text());
  std::vector<double> verify_ed, verify_legacy;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    // Both forms are checked on the same bytes in each run, and any rejection ends the benchmark.
    if (!shell::verify_update_signature(bytes_of(package), prehashed, key.public_file())) return 1;
    verify_ed.push_back(seconds_since(start));
    start = Clock::now();
    if (!shell::verify_update_signature(bytes_of(package), legacy, key.public_file())) return 1;
    verify_legacy.push_back(seconds_since(start));
  }

  // Rates come from the medians: a 100 MiB package with a median of 0.5 s gives 200 MiB/s.
  const double ours_rate = mib / median(ours), theirs_rate = mib / median(theirs);
  std::printf("package:                      %.0f MiB, %d runs each, medians\n", mib, runs);
  std::printf("download into memory:         %.3f s, %.0f MiB/s (%zu progress messages)\n",
              median(ours), ours_rate, events);
  std::printf("curl to /dev/null:            %.3f s, %.0f MiB/s\n", median(theirs), theirs_rate);
  // Above 1 means our download outran curl.
  std::printf("download / curl throughput:   %.2f x\n", ours_rate / theirs_rate);
  std::printf("signature check, ED (BLAKE2b): %.3f s\n", median(verify_ed));
  std::printf("signature check, legacy Ed:   %.3f s\n", median(verify_legacy));
  return 0;
}
