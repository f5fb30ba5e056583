/*
 * Start-up helpers: error lines on standard error, an immediate exit with the start-up failure
 * code, and running a body on a named thread with a chosen stack size while the caller waits for
 * it.
 */
#include "shell/core/app/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shell/core/os/os_error.hpp"

namespace shell {
namespace {

// References are enough here because run_on_thread keeps both this record and the body alive until
// it has joined the thread.
struct ThreadStart {
  std::string name;
  const std::function<void()>& body;
};

void* thread_main(void* data) {
  const auto& start = *static_cast<const ThreadStart*>(data);
  // Named from inside, so the body already runs under its name.
  pthread_setname_np(pthread_self(), start.name.c_str());
  start.body();
  return nullptr;
}

}  // namespace

void print_error_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void fail_startup(std::string_view line) {
  print_error_line(line);
  std::fflush(stdout);
  // _exit skips atexit handlers and stdio flushing, so both streams are flushed by hand first.
  _exit(kStartupFailureCode);
}

Result<void> run_on_thread(const std::string& name, std::size_t stack_size,
                           const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int code = pthread_attr_setstacksize(&attributes, stack_size);
  // Linux limits thread names to 15 characters.
  ThreadStart start{name.substr(0, 15), body};
  pthread_t thread{};
  // A failed stack size skips thread creation, and its code is reported the same way.
  if (code == 0) code = pthread_create(&thread, &attributes, thread_main, &start);
  pthread_attr_destroy(&attributes);
  if (code != 0) return fail(describe_os_error(code));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace shell
