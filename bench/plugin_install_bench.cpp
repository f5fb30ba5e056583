// install_plugin with a ~50 MB archive from a loopback HTTPS server: wall
// time against its floor, the download of the same bytes from the same
// server by curl followed by `tar xzf` of the downloaded file, and the
// installing process's peak memory growth against the archive's size.
//
//   build/bench/plugin_install_bench [megabytes] [rounds]
//
// The servers run in this process; each install runs in a fresh child
// process, so that its peak resident size holds only what the install used.
// Install and floor take turns, and the fastest round of each counts.
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "commands/install_plugin.hpp"
#include "fake_app.hpp"
#include "loopback_server.hpp"
#include "plugin_archive.hpp"
#include "shell/services/store/settings_store_service.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kArchivePath =
    "/brevindel-releases/qorv/plugin/com.brevindelworks.qorv.plugin.tar.gz";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peak resident size of this process image. getrusage's ru_maxrss would
// do, but Linux carries it over fork and exec, so the child would report the
// parent's peak, archive included; VmHWM starts afresh with the image.
long peak_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// Incompressible file data, so that the archive is about as large as its content.
std::string make_archive(std::size_t megabytes) {
  std::mt19937_64 random(42);
  std::vector<testing_support::TarEntry> entries;
  for (std::size_t i = 0; i < megabytes * 4; ++i) {
    std::string data(256 * 1024, '\0');
    for (std::size_t j = 0; j + 8 <= data.size(); j += 8) {
      const std::uint64_t word = random();
      std::memcpy(&data[j], &word, 8);
    }
    entries.push_back(testing_support::file(
        "com.brevindelworks.qorv.plugin/data/part" + std::to_string(i) + ".bin", std::move(data)));
  }
  return testing_support::make_tar_gz(entries);
}

// The child: loads the settings as the page does, installs, prints figures.
int install_child(const std::string& url, const std::string& ca, const std::string& address,
                  const std::string& show) {
  testing_support::FakeApp app;
  app.with_identity().add(shell::settings_store_service());
  testing_support::page_settings(app, {{"brevindel", address}, {"qorv", show}});
  const long before = peak_kib();
  const auto start = Clock::now();
  auto done = connector::install_plugin_from(app, {url, ca});
  const double took = seconds_since(start);
  std::fprintf(stderr, "install: %s\n", done ? "ok" : done.error().message.c_str());
  std::printf("%.3f %ld %ld\n", took, before, peak_kib());
  return done ? 0 : 1;
}

// One install in a fresh child: its seconds, peak resident before and after.
struct InstallRound {
  double seconds = 0;
  long before_kib = 0;
  long peak_kib = 0;
};

std::optional<InstallRound> install_in_child(const char* self, const std::string& url,
                                             const std::string& ca, const std::string& address,
                                             const std::string& show) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    execl("/proc/self/exe", self, "--install-child", url.c_str(), ca.c_str(), address.c_str(),
          show.c_str(), nullptr);
    _exit(127);
  }
  close(pipe_fds[1]);
  // The child's standard output: its "Reading qorv from" line, then the figures.
  std::string output;
  char chunk[4096];
  for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) output.append(chunk, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const std::size_t last_line = output.find_last_of('\n', output.size() - 2);
  const std::string figures = output.substr(last_line == std::string::npos ? 0 : last_line + 1);
  InstallRound round;
  if (std::sscanf(figures.c_str(), "%lf %ld %ld", &round.seconds, &round.before_kib,
                  &round.peak_kib) != 3 ||
      status != 0) {
    return std::nullopt;
  }
  return round;
}

// Runs a shell command; its wall time, or nothing when it failed.
std::optional<double> timed(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return seconds_since(start);
}

std::string in_quotes(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--install-child") {
    return install_child(argv[2], argv[3], argv[4], argv[5]);
  }
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 50;
  const int rounds = argc > 2 ? std::max(1, std::stoi(argv[2])) : 3;
  const fs::path tls = fs::path(BINARY_DIR) / "test-tls";
  if (std::system(
          (std::string(SOURCE_DIR) + "/tests/fixtures/make-test-tls " + tls.string()).c_str()) !=
      0) {
    return 1;
  }
  testing_support::TempFolder root;
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  fs::create_directories(root / "show/plugins");
  testing_support::write_all(root / "show/main.qorv", "{\"show\": 1}");

  std::printf("making a %zu MB archive...\n", megabytes);
  std::fflush(stdout);
  const std::string archive = make_archive(megabytes);
  testing_support::write_all(root / "plugin.tar.gz", archive);

  httplib::SSLServer release((tls / "server.pem").c_str(), (tls / "server.key").c_str());
  release.Get(kArchivePath, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(archive, "application/octet-stream");
  });
  const int port = release.bind_to_any_port("127.0.0.1");
  std::thread release_thread = testing_support::serve(release);

  httplib::Server brevindel;
  brevindel.Post("/gamecontrol/qorv/plugin",
                 [](const httplib::Request&, httplib::Response& response) {
                   response.set_content("{\"show\": 2}", "application/json");
                 });
  const std::string address = testing_support::bind_port_8000_alone(brevindel);
  std::thread brevindel_thread = testing_support::serve(brevindel);
  const auto stop_servers = [&] {
    release.stop();
    brevindel.stop();
    release_thread.join();
    brevindel_thread.join();
  };
  if (port <= 0 || address.empty()) {
    stop_servers();
    return 1;
  }

  const std::string url = "https://127.0.0.1:" + std::to_string(port) + kArchivePath;
  const std::string ca = (tls / "ca.pem").string();
  std::optional<InstallRound> best_install;
  double best_floor = 0, best_download = 0, best_tar = 0;
  for (int round = 0; round < rounds; ++round) {
    auto install = install_in_child(argv[0], url, ca, address, (root / "show/main.qorv").string());
    fs::remove_all(root / "tar");
    fs::create_directories(root / "tar");
    const auto download = timed("curl -sS --fail --cacert " + in_quotes(ca) + " -o " +
                                in_quotes(root / "download.tar.gz") + " " + url);
    const auto tar =
        timed("tar xzf " + in_quotes(root / "download.tar.gz") + " -C " + in_quotes(root / "tar"));
    if (!install || !download || !tar) {
      std::fprintf(stderr, "round %d failed\n", round + 1);
      stop_servers();
      return 1;
    }
    if (!best_install || install->seconds < best_install->seconds) best_install = install;
    if (round == 0 || *download + *tar < best_floor) {
      best_floor = *download + *tar;
      best_download = *download;
      best_tar = *tar;
    }
  }
  stop_servers();

  const double archive_mib = static_cast<double>(archive.size()) / (1024 * 1024);
  const double growth_mib = (best_install->peak_kib - best_install->before_kib) / 1024.0;
  std::printf("archive:                          %.1f MiB, fastest of %d rounds\n", archive_mib,
              rounds);
  std::printf("install_plugin, wall:             %.3f s (download, unpack, swap, exchange)\n",
              best_install->seconds);
  std::printf("floor, curl then tar xzf:         %.3f s (%.3f s + %.3f s)\n", best_floor,
              best_download, best_tar);
  std::printf("install / floor:                  %.2f x\n", best_install->seconds / best_floor);
  std::printf("install / tar xzf alone:          %.2f x\n", best_install->seconds / best_tar);
  std::printf("peak resident growth of install:  +%.1f MiB (%.2f x the archive)\n", growth_mib,
              growth_mib / archive_mib);
  return 0;
}
