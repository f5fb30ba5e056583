// The GTK backend's pieces of the platform port that need no display: the
// loop half of file watches and detached processes.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "shell/gtk/gtk_backend.hpp"
#include "temp_folder.hpp"

namespace {

// Runs the default main context until done() or the time has passed.
bool iterate_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return done();
}

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(ends_), 0); }
  ~Pipe() {
    close(ends_[0]);
    close(ends_[1]);
  }
  int read_end() const { return ends_[0]; }
  void put(char c) { ASSERT_EQ(write(ends_[1], &c, 1), 1); }
  char take() {
    char c = 0;
    EXPECT_EQ(read(ends_[0], &c, 1), 1);
    return c;
  }

 private:
  int ends_[2] = {-1, -1};
};

TEST(GtkPortTest, ReadableWatchFiresPerEventAndMayEndItselfFromItsCallback) {
  shell::GtkBackend port;
  Pipe pipe;
  std::string seen;
  shell::ReadableWatchId id = 0;
  auto watch = port.watch_readable(pipe.read_end(), [&] {
    seen += pipe.take();
    if (seen.size() == 2) port.unwatch_readable(id);
  });
  ASSERT_TRUE(watch);
  id = watch.value();

  pipe.put('a');
  ASSERT_TRUE(iterate_until([&] { return seen == "a"; }));
  pipe.put('b');
  ASSERT_TRUE(iterate_until([&] { return seen == "ab"; }));
  // Unwatched: a further byte stays unread.
  pipe.put('c');
  iterate_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(seen, "ab");
  EXPECT_EQ(pipe.take(), 'c');
}

TEST(GtkPortTest, SpawnStartsTheProgramWithItsArgumentsAndNoShell) {
  shell::GtkBackend port;
  testing_support::TempFolder folder;
  // A shell would expand the star; touch makes a file of exactly that name.
  const auto made = folder / "a b*";
  ASSERT_TRUE(port.spawn_detached({"/usr/bin/touch", made.string()}));
  EXPECT_TRUE(iterate_until([&] { return std::filesystem::exists(made); }));

  const auto missing = port.spawn_detached({(folder / "no-such-program").string()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  EXPECT_FALSE(port.spawn_detached({}));
}

}  // namespace
