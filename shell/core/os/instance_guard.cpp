#include "shell/core/os/instance_guard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/os/file_descriptor.hpp"
#include "shell/core/os/os_error.hpp"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLockName = "instance.lock";
constexpr std::string_view kRequest = "show\n";
constexpr std::string_view kAnswer = "shown\n";
// A peer that connects and then says nothing is let go after this.
constexpr std::chrono::milliseconds kRequestBound{1000};
// Peers heard at once; a newcomer beyond them lets the earliest go, so a
// crowd of silent ones cannot keep a real start out.
constexpr std::size_t kMostPeers = 64;
// Fresh names drawn before a start gives up listening.
constexpr int kNameDraws = 4;
constexpr char kHexDigits[] = "0123456789abcdef";

Error fail_os(const std::string& what) { return fail(what + ": " + describe_last_os_error()); }

Result<FileDescriptor> open_folder(const std::string& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail_os("cannot open " + folder);
  return fd;
}

Result<FileDescriptor> open_lock(const std::string& folder) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail("cannot make " + folder + ": " + describe_os_error(made.value()));
  auto dir = open_folder(folder);
  if (!dir) return dir.error();
  // Close-on-exec: a program this one starts must not inherit the lock.
  FileDescriptor lock(
      ::openat(dir.value().get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.valid()) return fail_os("cannot open " + folder + "/" + kLockName);
  return lock;
}

// Drawn afresh by each holder: no one can know it before the holder has
// taken it, and then it is the holder's until the holder ends. A name that
// outlived its holder may be taken by anyone, so a later start speaks only
// to a peer of its own user.
Result<std::string> fresh_socket_name() {
  unsigned char drawn[16];
  if (::getrandom(drawn, sizeof drawn, 0) != static_cast<ssize_t>(sizeof drawn)) {
    return fail_os("cannot draw a socket name");
  }
  std::string name(1, '\0');
  name += "shell-instance/" + std::to_string(::geteuid()) + "/";
  for (const unsigned char byte : drawn) {
    name += kHexDigits[byte >> 4];
    name += kHexDigits[byte & 0xf];
  }
  return name;
}

// Recorded without its leading NUL. Empty until the first holder records
// its name; a holder that ended leaves its own, which no one answers.
Result<std::string> recorded_socket_name(const std::string& folder, int lock_fd) {
  char recorded[sizeof(sockaddr_un::sun_path)];
  const ssize_t length = ::pread(lock_fd, recorded, sizeof recorded - 1, 0);
  if (length < 0) return fail_os("cannot read " + folder + "/" + kLockName);
  if (length == 0) return std::string();
  return std::string(1, '\0') + std::string(recorded, static_cast<std::size_t>(length));
}

Result<void> record_socket_name(const std::string& folder, int lock_fd, const std::string& name) {
  const auto length = static_cast<ssize_t>(name.size() - 1);
  if (::pwrite(lock_fd, name.data() + 1, name.size() - 1, 0) != length ||
      ::ftruncate(lock_fd, length) != 0) {
    return fail_os("cannot write " + folder + "/" + kLockName);
  }
  return {};
}

// An abstract name's address is as long as the name, with no NUL after it.
socklen_t socket_address(const std::string& name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

// The later start has stopped waiting: it gave up or ended.
bool peer_gone(int peer) {
  pollfd hangup{peer, POLLRDHUP, 0};
  return ::poll(&hangup, 1, 0) > 0 && (hangup.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void wake(int eventfd) {
  const std::uint64_t one = 1;
  (void)!::write(eventfd, &one, sizeof one);
}

// One later start being heard or answered.
struct Peer {
  FileDescriptor fd;
  std::string heard;  // of the request so far
  Clock::time_point deadline;
  // Set once the window was asked to show; null until the request is whole.
  std::shared_ptr<std::atomic<bool>> shown;
};

// Hears the listener's peers side by side on one thread: none waits for
// another, and a window shown answers its own peer alone.
class Answering {
 public:
  Answering(int listener, std::shared_ptr<FileDescriptor> wakeup,
            const InstanceGuard::ShowWindow& show, const std::atomic<bool>& stopping)
      : listener_(listener), wakeup_(std::move(wakeup)), show_(show), stopping_(stopping) {}

  void run() {
    std::vector<pollfd> watched;
    while (!stopping_) {
      watched.assign({{wakeup_->get(), POLLIN, 0}, {listener_, POLLIN, 0}});
      for (const auto& peer : peers_) {
        // A peer asked for nothing more is only watched for giving up.
        const short events = peer->shown ? POLLRDHUP : POLLIN | POLLRDHUP;
        watched.push_back({peer->fd.get(), events, 0});
      }
      if (::poll(watched.data(), watched.size(), timeout()) < 0 && errno != EINTR) return;
      if (watched[0].revents & POLLIN) {
        std::uint64_t count = 0;
        (void)!::read(wakeup_->get(), &count, sizeof count);
      }
      const auto now = Clock::now();
      for (std::size_t i = 0; i < peers_.size(); ++i) {
        if (!step(*peers_[i], watched[i + 2].revents, now)) peers_[i].reset();
      }
      std::erase(peers_, nullptr);
      if (watched[1].revents & POLLIN) accept_all(now);
    }
  }

 private:
  // Until the earliest deadline; none: until something happens.
  int timeout() const {
    if (peers_.empty()) return -1;
    auto earliest = peers_.front()->deadline;
    for (const auto& peer : peers_) earliest = std::min(earliest, peer->deadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
  }

  // Whether the peer is still heard or waits for its answer.
  bool step(Peer& peer, short events, Clock::time_point now) {
    const int fd = peer.fd.get();
    if (peer.shown) {
      if (*peer.shown) {
        (void)::send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return false;
      }
      // A start that gave up does not hold its place.
      return !(events & (POLLRDHUP | POLLHUP | POLLERR)) && now < peer.deadline;
    }
    if (events & POLLIN) {
      char chunk[kRequest.size()];
      const ssize_t n = ::recv(fd, chunk, kRequest.size() - peer.heard.size(), MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
      if (n > 0) peer.heard.append(chunk, static_cast<std::size_t>(n));
      // Anything but the request is dropped unread past its first byte.
      if (!kRequest.starts_with(peer.heard)) return false;
      if (peer.heard == kRequest) {
        if (peer_gone(fd)) return false;
        ask_to_show(peer, now);
        return true;
      }
    }
    if (events & (POLLHUP | POLLERR)) return false;
    return now < peer.deadline;
  }

  void ask_to_show(Peer& peer, Clock::time_point now) {
    peer.shown = std::make_shared<std::atomic<bool>>(false);
    peer.deadline = now + kShowAnswerBound;
    show_([shown = peer.shown, wakeup = wakeup_] {
      *shown = true;
      wake(wakeup->get());
    });
  }

  void accept_all(Clock::time_point now) {
    for (;;) {
      FileDescriptor peer(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!peer.valid()) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return;
        // Out of descriptors or memory: the earliest peer makes room, or,
        // with none to let go, the listener is looked at again shortly.
        if (peers_.empty()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return;
        }
        peers_.erase(peers_.begin());
        continue;
      }
      if (!same_user(peer.get())) continue;
      if (peers_.size() >= kMostPeers) peers_.erase(peers_.begin());
      peers_.push_back(std::make_unique<Peer>(Peer{std::move(peer), {}, now + kRequestBound, {}}));
    }
  }

  const int listener_;
  const std::shared_ptr<FileDescriptor> wakeup_;
  const InstanceGuard::ShowWindow& show_;
  const std::atomic<bool>& stopping_;
  std::vector<std::unique_ptr<Peer>> peers_;  // earliest first
};

// Listens before the name is recorded, so a later start that reads it finds
// the listener there.
Result<FileDescriptor> listen_on_fresh_name(const std::string& folder, int lock_fd) {
  const std::string listen_failure = "cannot listen for later starts of the program in " + folder;
  FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return fail_os("cannot make a socket");
  for (int draw = 1;; ++draw) {
    auto name = fresh_socket_name();
    if (!name) return name.error();
    sockaddr_un address;
    const socklen_t length = socket_address(name.value(), address);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      if (::listen(listener.get(), SOMAXCONN) != 0) return fail_os(listen_failure);
      if (auto recorded = record_socket_name(folder, lock_fd, name.value()); !recorded) {
        return recorded.error();
      }
      return listener;
    }
    // Only a draw that matched a name in use, which is next to never.
    if (errno != EADDRINUSE || draw == kNameDraws) return fail_os(listen_failure);
  }
}

Error no_answer(const std::string& folder, std::chrono::milliseconds bound) {
  return fail("the program running in " + folder + " did not answer within " +
              std::to_string(bound.count()) + " ms");
}

enum class Asked { Shown, NobodyAnswers };

// Asks whoever listens for the folder's holder to show its window. Nobody
// answers while the holder has recorded no name yet, when no process
// listens, or when the one that did has ended.
Result<Asked> ask_to_show(const std::string& folder, Clock::time_point deadline,
                          std::chrono::milliseconds bound) {
  auto name = instance_socket_name(folder);
  if (!name) return name.error();
  if (name.value().empty()) return Asked::NobodyAnswers;
  FileDescriptor peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!peer.valid()) return fail_os("cannot make a socket");
  sockaddr_un address;
  const socklen_t length = socket_address(name.value(), address);
  if (::connect(peer.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno == ECONNREFUSED || errno == EAGAIN) return Asked::NobodyAnswers;
    return fail_os("cannot reach the running program in " + folder);
  }
  // Not the holder but a process of another user that took the name of one
  // that ended: it is not spoken to, and the holder is looked for again.
  if (!same_user(peer.get())) return Asked::NobodyAnswers;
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

InstanceGuard::InstanceGuard(FileDescriptor lock, FileDescriptor listener, FileDescriptor wakeup)
    : lock_(std::move(lock)),
      listener_(std::move(listener)),
      wakeup_(std::make_shared<FileDescriptor>(std::move(wakeup))) {}

InstanceGuard::~InstanceGuard() {
  if (answering_.joinable()) {
    stopping_ = true;
    wake(wakeup_->get());
    answering_.join();
  }
}

Result<std::unique_ptr<InstanceGuard>> InstanceGuard::take(const std::string& folder) {
  auto lock = open_lock(folder);
  if (!lock) return lock.error();
  if (::flock(lock.value().get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::unique_ptr<InstanceGuard>();
    return fail_os("cannot lock " + folder + "/" + kLockName);
  }
  auto listener = listen_on_fresh_name(folder, lock.value().get());
  if (!listener) return listener.error();
  FileDescriptor wakeup(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wakeup.valid()) return fail_os("cannot make an event descriptor");
  return std::unique_ptr<InstanceGuard>(
      new InstanceGuard(std::move(lock).value(), std::move(listener).value(), std::move(wakeup)));
}

void InstanceGuard::answer_show_requests(ShowWindow show) {
  answering_ =
      std::thread([listener = listener_.get(), wakeup = wakeup_, show = std::move(show),
                   &stopping = stopping_] { Answering(listener, wakeup, show, stopping).run(); });
}

Result<std::string> instance_socket_name(const std::string& folder) {
  auto lock = open_lock(folder);
  if (!lock) return lock.error();
  return recorded_socket_name(folder, lock.value().get());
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
