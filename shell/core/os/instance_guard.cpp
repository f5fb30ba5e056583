#include "shell/core/os/instance_guard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <string_view>
#include <utility>

#include "shell/core/os/file_descriptor.hpp"
#include "shell/core/os/os_error.hpp"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr std::string_view kRequest = "show\n";
constexpr std::string_view kAnswer = "shown\n";
// A peer that connects and then says nothing holds up the next one no longer.
constexpr timeval kPeerTimeout{1, 0};

Error fail_os(const std::string& what) { return fail(what + ": " + describe_last_os_error()); }

Result<FileDescriptor> open_folder(const std::string& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail_os("cannot open " + folder);
  return fd;
}

// The socket's address in the folder open as folder_fd. A path too long for
// an address is reached through the descriptor's entry under /proc instead.
sockaddr_un socket_address(const std::string& folder, int folder_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = folder + "/" + kSocketName;
  if (path.size() >= sizeof address.sun_path) {
    path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + kSocketName;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

// Reads exactly size bytes, or fewer when the peer ends, fails or times out.
std::string receive_up_to(int fd, std::size_t size) {
  std::string text(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, text.data() + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

// The later start has stopped waiting: it gave up or ended.
bool peer_gone(int peer) {
  pollfd hangup{peer, POLLRDHUP, 0};
  return ::poll(&hangup, 1, 0) > 0 && (hangup.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void answer_one(int peer, const InstanceGuard::ShowWindow& show,
                const std::atomic<bool>& stopping) {
  if (!same_user(peer)) return;
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &kPeerTimeout, sizeof kPeerTimeout);
  ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &kPeerTimeout, sizeof kPeerTimeout);
  if (receive_up_to(peer, kRequest.size()) != kRequest || peer_gone(peer)) return;
  struct Shown {
    std::promise<void> promise;
    std::atomic_flag said = ATOMIC_FLAG_INIT;
  };
  auto shown = std::make_shared<Shown>();
  auto done = shown->promise.get_future();
  show([shown] {
    if (!shown->said.test_and_set()) shown->promise.set_value();
  });
  // A start that gave up while requests queued up does not hold up the next.
  const auto deadline = Clock::now() + kShowAnswerBound;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (stopping || peer_gone(peer) || Clock::now() >= deadline) return;
  }
  (void)::send(peer, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
}

void answer_until_shut_down(int listen_fd, const InstanceGuard::ShowWindow& show,
                            const std::atomic<bool>& stopping) {
  for (;;) {
    FileDescriptor peer(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.valid()) {
      answer_one(peer.get(), show, stopping);
      continue;
    }
    switch (errno) {
      case EINTR:
      case ECONNABORTED:
        continue;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      default:  // the guard shut the socket down
        return;
    }
  }
}

Error no_answer(const std::string& folder, std::chrono::milliseconds bound) {
  return fail("the program running in " + folder + " did not answer within " +
              std::to_string(bound.count()) + " ms");
}

enum class Asked { Shown, NobodyAnswers };

// Asks whoever listens on the folder's socket to show its window. Nobody
// answers when no process listens, or the one that did has ended.
Result<Asked> ask_to_show(const std::string& folder, Clock::time_point deadline,
                          std::chrono::milliseconds bound) {
  auto dir = open_folder(folder);
  if (!dir) return dir.error();
  FileDescriptor peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!peer.valid()) return fail_os("cannot make a socket");
  const sockaddr_un address = socket_address(folder, dir.value().get());
  if (::connect(peer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) return Asked::NobodyAnswers;
    return fail_os("cannot reach the running program in " + folder);
  }
  if (!same_user(peer.get())) {
    return fail("the socket in " + folder + " belongs to another user");
  }
  if (::send(peer.get(), kRequest.data(), kRequest.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(kRequest.size())) {
    return Asked::NobodyAnswers;
  }
  std::string answer;
  while (answer.size() < kAnswer.size()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd readable{peer.get(), POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&readable, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      return no_answer(folder, bound);
    }
    char chunk[16];
    const ssize_t n = ::recv(peer.get(), chunk, kAnswer.size() - answer.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Asked::NobodyAnswers;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  if (answer != kAnswer) return fail("the program running in " + folder + " answered wrongly");
  return Asked::Shown;
}

}  // namespace

InstanceGuard::InstanceGuard(FileDescriptor folder, FileDescriptor lock, FileDescriptor listener)
    : folder_(std::move(folder)), lock_(std::move(lock)), listener_(std::move(listener)) {}

InstanceGuard::~InstanceGuard() {
  if (answering_.joinable()) {
    // Wakes the blocked accept, which then fails and ends the thread.
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    answering_.join();
  }
  ::unlinkat(folder_.get(), kSocketName, 0);
}

Result<std::unique_ptr<InstanceGuard>> InstanceGuard::take(const std::string& folder) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail("cannot make " + folder + ": " + describe_os_error(made.value()));
  auto dir = open_folder(folder);
  if (!dir) return dir.error();
  const int folder_fd = dir.value().get();
  // Close-on-exec: a program this one starts must not inherit the lock.
  FileDescriptor lock(
      ::openat(folder_fd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.valid()) return fail_os("cannot open " + folder + "/" + kLockName);
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::unique_ptr<InstanceGuard>();
    return fail_os("cannot lock " + folder + "/" + kLockName);
  }
  // With the lock held, a socket found here was left by a holder that ended.
  if (::unlinkat(folder_fd, kSocketName, 0) != 0 && errno != ENOENT) {
    return fail_os("cannot remove " + folder + "/" + kSocketName);
  }
  FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return fail_os("cannot make a socket");
  const sockaddr_un address = socket_address(folder, folder_fd);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::fchmodat(folder_fd, kSocketName, S_IRUSR | S_IWUSR, 0) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    return fail_os("cannot listen on " + folder + "/" + kSocketName);
  }
  return std::unique_ptr<InstanceGuard>(
      new InstanceGuard(std::move(dir).value(), std::move(lock), std::move(listener)));
}

void InstanceGuard::answer_show_requests(ShowWindow show) {
  answering_ = std::thread([fd = listener_.get(), show = std::move(show), &stopping = stopping_] {
    answer_until_shut_down(fd, show, stopping);
  });
}

Result<std::unique_ptr<InstanceGuard>> claim_instance(const std::string& folder,
                                                      std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    auto taken = InstanceGuard::take(folder);
    if (!taken || taken.value()) return taken;
    auto asked = ask_to_show(folder, deadline, bound);
    if (!asked) return asked.error();
    if (asked.value() == Asked::Shown) return std::unique_ptr<InstanceGuard>();
    // The holder is starting or ending: try again until the bound.
    if (Clock::now() >= deadline) return no_answer(folder, bound);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace shell
