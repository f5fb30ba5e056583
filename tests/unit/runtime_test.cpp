// The shell's start-up order, its call routing and its exit, over a fake platform.
#include "shell/core/app/runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "fake_app.hpp"
#include "program/run.hpp"
#include "shell/core/app/call_queue.hpp"
#include "shell/core/ipc/channel.hpp"
#include "shell/core/os/process_start.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::ExitedWithCode;

// Journal that note() writes to. RuntimeTest points it at its own vector in SetUp and sets it back
// to null in TearDown, so notes made outside a fixture are dropped.
std::vector<std::string>* journal = nullptr;

// The tests compare the journal with ElementsAre, so the order of note() calls is exactly the
// order being checked.
void note(std::string line) {
  if (journal) journal->push_back(std::move(line));
}

// Records each window action as "<action> <label>", so a test can look for an entry such as "hide
// main".
class FakeWindow : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override { note("show " + label_); }
  void hide() override { note("hide " + label_); }
  void unminimize() override { note("unminimize " + label_); }
  void set_focus() override { note("focus " + label_); }

 private:
  std::string label_;
};

// Platform fake that journals each step. A test injects failures through init_result and
// window_error, and runs its own body inside the loop through while_running.
class FakeBackend : public testing_support::FakePort {
 public:
  shell::Result<void> init(shell::Runtime&) override {
    note("init");
    return init_result;
  }
  shell::Result<std::unique_ptr<shell::Window>> create_window(
      const shell::WindowDescription& config, const std::vector<std::string>& scripts) override {
    note("window " + config.label);
    for (const auto& script : scripts) note("page script " + script);
    // A non-empty window_error makes window creation fail. The death test expects that failure to
    // end the process with "Failed to setup app: no window".
    if (!window_error.empty()) return shell::fail(window_error);
    return std::unique_ptr<shell::Window>(std::make_unique<FakeWindow>(config.label));
  }
  // on_ready runs before while_running, so the test body sees a started runtime. In the start-up
  // test, "window main", the page scripts, the setup hook and the ready callbacks all appear after
  // "loop".
  void run_loop(std::function<void()> on_ready) override {
    note("loop");
    on_ready();
    if (while_running) while_running();
  }
  void quit() override { note("quit"); }
  // Runs each posted task at once on the caller's thread, so work handed to the loop is finished
  // before post returns.
  void post(std::function<void()> task) override { task(); }
  void clear_tray_icons() override { note("clear tray"); }
  // The page runs a script when the test lets it: page_runs_pending.
  void run_page_script(const std::string& window, const std::string& script,
                       std::function<void()> done) override {
    // Keeps the completion callback instead of calling it. The test then decides when the page has
    // "run" a script by calling the callbacks in page_runs_pending.
    scripts.push_back(window + ": " + script);
    if (done) page_runs_pending.push_back(std::move(done));
  }

  std::vector<std::string> scripts;
  std::vector<std::function<void()>> page_runs_pending;

  // A default-constructed Result<void> counts as success here. Setting it to shell::fail(...)
  // makes init fail.
  shell::Result<void> init_result;
  std::string window_error;
  // The test's body runs here while the loop runs. Tests end it with runtime.exit so that run()
  // returns.
  std::function<void()> while_running;
};

// Answers every command with "<name>:<command>" and adds the page script "// <name>". A service
// named "broken" fails its setup with "cannot start".
class RecordingService : public shell::Service {
 public:
  explicit RecordingService(std::string name, std::string tag = "")
      : Service(std::move(name)), tag_(std::move(tag)) {}
  shell::Result<void> setup(shell::App& app, const shell::Json* settings) override {
    // settings is null when the context holds no entry for this service. Only "updater" gets one
    // in context_with_main_window, so only its setup line ends with the JSON.
    note("setup " + name() + tag_ + (settings ? " " + settings->dump() : ""));
    app.add_page_script("// " + name());
    if (name() == "broken") return shell::fail("cannot start");
    return {};
  }
  void on_ready(shell::App&) override { note("ready " + name()); }
  void on_exit(shell::App&) override { note("exit " + name()); }
  void handle(shell::App&, const std::string& command, shell::PageCall& call) override {
    call.reply.resolve(name() + ":" + command);
  }

 private:
  std::string tag_;
};

// Pushes one default window description. The journal's "window main" shows that this default
// yields the label "main", which the runtime tests look up.
shell::AppContext context_with_main_window() {
  shell::AppContext context;
  context.config.windows.push_back({});
  context.config.service_settings["updater"] = {{"endpoints", {"x"}}};
  return context;
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { journal = &lines; }
  void TearDown() override { journal = nullptr; }
  std::vector<std::string> lines;
  FakeBackend backend;
};

// Whether the reply resolved or rejected, and the JSON it carried.
struct Answer {
  bool ok = false;
  shell::Json value;
};

// Sends one page call with an empty object body and returns its outcome. The reply must arrive
// before handle_page_call returns, because answer is captured by reference and returned by value.
// This holds in these tests because FakeBackend::post runs tasks inline and the handlers used here
// resolve at once.
Answer call(shell::Runtime& runtime, std::string key, const shell::CallSource& source = {}) {
  Answer answer;
  shell::PageCall page_call;
  page_call.command = std::move(key);
  page_call.body = shell::Json::object();
  page_call.reply = shell::Reply([&](bool ok, shell::ReplyPayload payload) {
    answer.ok = ok;
    // std::get throws if the payload holds bytes. Every command sent through call() answers with
    // JSON.
    answer.value = std::get<shell::Json>(payload);
  });
  runtime.handle_page_call(std::move(page_call), source);
  return answer;
}

// Checks the application description: ten services in this exact order, a setup hook, exactly one
// window event hook, and two built-in services kept apart from the ordinary list.
TEST(BuilderTest, TheTenServicesInOrder) {
  auto builder = connector::describe_application();
  std::vector<std::string> names;
  for (const auto& service : builder.services()) names.push_back(service->name());
  EXPECT_THAT(names, ElementsAre("process", "notification", "fs", "persisted-scope", "updater",
                                 "http", "store", "autostart", "dialog", "opener"));
  EXPECT_TRUE(builder.setup_hook());
  EXPECT_EQ(builder.window_event_hooks().size(), 1u);
  std::vector<std::string> builtins;
  for (const auto& service : builder.take_builtin_services()) builtins.push_back(service->name());
  EXPECT_THAT(builtins, ElementsAre("path", "resources"));
}

// Registering "a" a second time removes the first "a" (tag "1") and appends the new one. The order
// therefore becomes b, a rather than a, b.
TEST(BuilderTest, ReRegisteringANameDropsTheEarlierEntryAndAppends) {
  shell::Builder builder;
  builder.add_service(std::make_unique<RecordingService>("a", "1"))
      .add_service(std::make_unique<RecordingService>("b"))
      .add_service(std::make_unique<RecordingService>("a", "2"));
  std::vector<std::string> names;
  for (const auto& service : builder.services()) names.push_back(service->name());
  EXPECT_THAT(names, ElementsAre("b", "a"));
}

// The expected journal fixes the start-up order. Built-in services are set up before ordinary
// ones. After the loop starts come window creation with every page script, then the setup hook,
// which already sees "main", then the ready callbacks in setup order. On exit the order is quit,
// then the exit callbacks, then tray clearing. exit(3) makes run() return 3.
TEST_F(RuntimeTest, StartsInOrderAndExitsWithTheAskedCode) {
  shell::Builder builder;
  builder.add_service(std::make_unique<RecordingService>("store"))
      .add_builtin_service(std::make_unique<RecordingService>("resources", " (built in)"))
      .add_service(std::make_unique<RecordingService>("updater"))
      .set_setup_hook([](shell::App& app) {
        note("setup hook, main window " +
             std::string(app.window_get("main") ? "exists" : "missing"));
        return shell::Result<void>();
      });
  shell::Runtime runtime(std::move(builder), context_with_main_window(), backend, {"/bin/x", {}});
  backend.while_running = [&] { runtime.exit(3); };
  EXPECT_EQ(runtime.run(), 3);
  EXPECT_THAT(lines, ElementsAre("init", "setup resources (built in)", "setup store",
                                 "setup updater {\"endpoints\":[\"x\"]}", "loop", "window main",
                                 "page script // resources", "page script // store",
                                 "page script // updater", "setup hook, main window exists",
                                 "ready resources", "ready store", "ready updater", "quit",
                                 "exit resources", "exit store", "exit updater", "clear tray"));
  // Besides the three registered services, the runtime lists eight of its own. The built-in
  // "resources" sits among them, while "store" and "updater" come last.
  std::vector<std::string> names;
  for (const auto& service : runtime.services()) names.push_back(service->name());
  EXPECT_THAT(names, ElementsAre("path", "event", "window", "webview", "app", "resources", "image",
                                 "menu", "tray", "store", "updater"));
}

// The own handler sees a command first and claims it only by returning true. Names match
// case-sensitively, so "Read_File" is not found. Plugin commands need an ACL grant: "save" and the
// unknown service are refused, not reported missing. The store service receives only "load". Calls
// with a remote_url are refused, even for read_file.
TEST_F(RuntimeTest, RoutesOwnCommandsAndServiceCommands) {
  shell::Builder builder;
  builder.add_service(std::make_unique<RecordingService>("store"))
      .set_command_handler([](shell::App&, shell::PageCall& page_call) {
        if (page_call.command != "read_file") return false;
        page_call.reply.resolve("own");
        return true;
      });
  auto context = context_with_main_window();
  // Grants only plugin:store|load. Without this entry the store call would be refused like "save"
  // is.
  context.permissions.granted_commands["plugin:store|load"].push_back({{}, {"main"}, {}, {}});
  shell::Runtime runtime(std::move(builder), std::move(context), backend, {"/bin/x", {}});
  backend.while_running = [&] {
    EXPECT_EQ(call(runtime, "read_file").value, "own");
    const auto missing = call(runtime, "Read_File");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "Command Read_File not found");
    EXPECT_EQ(call(runtime, "plugin:store|load").value, "store:load");
    EXPECT_EQ(call(runtime, "plugin:nothing|load").value,
              "Command plugin:nothing|load not allowed by ACL");
    EXPECT_EQ(call(runtime, "plugin:store|save").value,
              "Command plugin:store|save not allowed by ACL");
    shell::CallSource remote;
    remote.remote_url = "https://example.com/";
    EXPECT_EQ(call(runtime, "read_file", remote).value, "Command read_file not allowed by ACL");
    EXPECT_EQ(call(runtime, "plugin:store|load", remote).value,
              "Command plugin:store|load not allowed by ACL");
    runtime.exit(0);
  };
  EXPECT_EQ(runtime.run(), 0);
}

// The hook hides the window and prevents the close. The test expects deliver_window_event to
// return false for that close and true for a focus event the hook leaves alone.
TEST_F(RuntimeTest, WindowHooksSeeEveryEvent) {
  shell::Builder builder;
  builder.add_window_event_hook([](shell::Window& window, shell::WindowEvent& event) {
    if (event.kind() == shell::WindowEventKind::AskedToClose) {
      window.hide();
      event.close_prevent();
    }
  });
  shell::Runtime runtime(std::move(builder), context_with_main_window(), backend, {"/bin/x", {}});
  backend.while_running = [&] {
    shell::WindowEvent close(shell::WindowEventKind::AskedToClose);
    EXPECT_FALSE(runtime.deliver_window_event(*runtime.window_get("main"), close));
    shell::WindowEvent focus(shell::WindowEventKind::GainedFocus);
    EXPECT_TRUE(runtime.deliver_window_event(*runtime.window_get("main"), focus));
    runtime.exit(0);
  };
  runtime.run();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "hide main"), lines.end());
}

// Only "__CHANNEL__:" followed by digits is accepted, and "42" gives id 42. The rejected cases
// are: no digits, a non-digit, an eleven-digit number, a JSON number, and a wrong prefix.
TEST(ChannelTest, OnlyAChannelReferenceNamesAChannel) {
  FakeBackend backend;
  shell::Runtime runtime(shell::Builder(), context_with_main_window(), backend, {});
  auto channel = shell::Channel::from_argument(runtime, "__CHANNEL__:42", "main");
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->id(), 42u);
  for (const shell::Json& other :
       {shell::Json("__CHANNEL__:"), shell::Json("__CHANNEL__:4x"),
        shell::Json("__CHANNEL__:99999999999"), shell::Json(42), shell::Json("_CHANNEL__:1")}) {
    EXPECT_FALSE(shell::Channel::from_argument(runtime, other, "main")) << other;
  }
}

TEST_F(RuntimeTest, ChannelMessagesReachThePageInOrderAndLargeOnesAreFetchedOnce) {
  shell::Runtime runtime(shell::Builder(), context_with_main_window(), backend, {});
  backend.while_running = [&] {
    auto channel = *shell::Channel::from_argument(runtime, "__CHANNEL__:7", "main");
    std::vector<std::string> taken;
    const auto note_taken = [&](std::string what) {
      return [&taken, what] { taken.push_back(what); };
    };
    // 4 << 20 is 4194304, so this buffer holds 4194305 bytes, each of value 7.
    const shell::Bytes large_bytes((4 << 20) + 1, 7);
    // Messages are indexed in send order, 0 to 3. close() takes index 4, which the page receives
    // as {index: 4, end: true}.
    channel.send(shell::Json{{"kind", "modify"}}, note_taken("small"));
    channel.send(shell::Bytes{0, 1, 2, 255}, note_taken("bytes"));
    channel.send(shell::Json(std::string(9000, 'x')), note_taken("large"));
    channel.send(large_bytes, note_taken("large bytes"));
    channel.close();
    EXPECT_TRUE(taken.empty()) << "the page has run none of the scripts yet";
    const auto fetched_by = [](std::string id, int index) {
      return "main: window.__connectorBridge.invoke(\"plugin:connector-bridge|collect_message\", "
             "null, "
             "{headers: {\"Held-Message-Id\": \"" +
             id + "\"}}).then((message) => window[\"_7\"]?.({index: " + std::to_string(index) +
             ", message}))";
    };
    // The small JSON and the small bytes are written into the script itself. The 9000-character
    // string and the large buffer are held under ids "1" and "2". Their scripts make the page
    // fetch them through collect_message with a Held-Message-Id header, then pass them on under
    // their original index.
    EXPECT_THAT(backend.scripts,
                ElementsAre("main: window[\"_7\"]?.({index: 0, message: {\"kind\":\"modify\"}})",
                            "main: window[\"_7\"]?.({index: 1, message: "
                            "Uint8Array.fromBase64(\"AAEC/w==\").buffer})",
                            fetched_by("1", 2), fetched_by("2", 3),
                            "main: window[\"_7\"]?.({index: 4, end: true})"));
    // std::exchange empties the pending list before the callbacks run, so each callback runs once.
    // Running them marks only the inlined messages as taken.
    for (auto& ran : std::exchange(backend.page_runs_pending, {})) ran();
    EXPECT_EQ(taken, (std::vector<std::string>{"small", "bytes"}))
        << "the large ones wait until the page fetches them";

    // Fetches a held message the way the page script does. Returns an empty optional when the call
    // is rejected.
    auto fetch = [&](const std::string& id) {
      std::optional<shell::ReplyPayload> answer;
      shell::PageCall page_call;
      page_call.command = "plugin:connector-bridge|collect_message";
      page_call.headers["Held-Message-Id"] = id;
      page_call.reply = shell::Reply([&](bool ok, shell::ReplyPayload payload) {
        if (ok) answer = std::move(payload);
      });
      runtime.handle_page_call(std::move(page_call));
      return answer;
    };
    const auto first = fetch("1");
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<shell::Json>(*first), std::string(9000, 'x'));
    const auto second = fetch("2");
    ASSERT_TRUE(second);
    EXPECT_TRUE(std::get<shell::Bytes>(*second) == large_bytes);
    EXPECT_EQ(taken, (std::vector<std::string>{"small", "bytes", "large", "large bytes"}));
    // The held message was handed out by the first fetch, so asking for id "1" again gets no
    // successful answer.
    EXPECT_FALSE(fetch("1")) << "a message is fetched once";
    runtime.exit(0);
  };
  runtime.run();
}

// A loop of its own on the test's thread: tasks posted from any thread wait in
// a queue until the loop runs them.
class QueuedLoopPort : public testing_support::FakePort {
 public:
  // Records the loop thread, then calls on_ready before the first wait. Each wake drains the whole
  // queue before quit_ is checked again, so tasks queued ahead of quit still run.
  void run_loop(std::function<void()> on_ready) override {
    loop_thread = std::this_thread::get_id();
    on_ready();
    std::unique_lock lock(mutex_);
    while (!quit_) {
      // The predicate covers spurious wakeups, and a notify sent before this thread started
      // waiting.
      wake_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
      while (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // The lock is released while a task runs, so the task can call post (which takes the
        // mutex) and other threads can queue work meanwhile.
        lock.unlock();
        task();
        lock.lock();
      }
    }
  }
  void quit() override { quit_ = true; }
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  std::thread::id loop_thread;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
};

// Answers on the executor, the way a service does with blocking work.
class BlockingService : public shell::Service {
 public:
  // handle captures a copy of the reply and sends "long" to run_long and every other command to
  // run. The worker's thread id is recorded so the test can check where the work ran.
  BlockingService() : Service("blocking") {}
  void handle(shell::App& app, const std::string& command, shell::PageCall& call) override {
    auto work = [reply = call.reply, this] {
      worker = std::this_thread::get_id();
      reply.resolve("done");
    };
    if (command == "long") {
      app.executor().run_long(work);
    } else {
      app.executor().run(work);
    }
  }
  std::thread::id worker;
};

// Chains the calls short, then long, then run_then. Each step starts only after the previous reply
// has been handed back to the loop thread. The final continuation of run_then must also run on the
// loop thread, and it ends the run.
TEST(ExecutorTest, BlockingWorkRunsOffTheLoopAndItsReplyArrivesOnIt) {
  QueuedLoopPort port;
  shell::Builder builder;
  builder.add_service(std::make_unique<BlockingService>());
  auto context = context_with_main_window();
  for (const char* key : {"plugin:blocking|short", "plugin:blocking|long"}) {
    context.permissions.granted_commands[key].push_back({{}, {"main"}, {}, {}});
  }
  shell::Runtime runtime(std::move(builder), std::move(context), port, {});
  BlockingService* service = nullptr;  // registered once the runtime runs
  std::vector<std::string> settled;

  // As the page bridge does it: the reply is handed to the loop to be sent.
  auto call = [&](std::string key, std::function<void()> then) {
    shell::PageCall page_call;
    page_call.command = std::move(key);
    page_call.reply = shell::Reply([&, then](bool ok, shell::ReplyPayload payload) {
      runtime.post([&, then, ok, payload] {
        EXPECT_EQ(std::this_thread::get_id(), port.loop_thread);
        EXPECT_NE(service->worker, port.loop_thread);
        EXPECT_NE(service->worker, std::thread::id());
        settled.push_back((ok ? "ok " : "failed ") + std::get<shell::Json>(payload).dump());
        then();
      });
    });
    runtime.handle_page_call(std::move(page_call));
  };
  // Queued before run(), so it executes only once the loop is running. Only then does
  // runtime.service("blocking") find the service.
  port.post([&] {
    service = static_cast<BlockingService*>(runtime.service("blocking"));
    call("plugin:blocking|short", [&] {
      // Clearing worker makes the long call's checks prove that run_long set it again from a
      // thread other than the loop.
      service->worker = {};
      call("plugin:blocking|long", [&] {
        runtime.executor().run_then([] {},
                                    [&] {
                                      EXPECT_EQ(std::this_thread::get_id(), port.loop_thread);
                                      runtime.exit(0);
                                    });
      });
    });
  });
  EXPECT_EQ(runtime.run(), 0);
  EXPECT_THAT(settled, ElementsAre("ok \"done\"", "ok \"done\""));
}

// Two worker threads; each continuation is collected in posted instead of being run. stop() must
// wait for all 20 one-millisecond tasks and their 20 posted continuations. Work offered after stop
// is dropped: both counts stay at 20.
TEST(ExecutorTest, StopFinishesAcceptedWorkThenDropsTheRest) {
  std::vector<std::function<void()>> posted;
  std::mutex posted_mutex;
  shell::ThreadPoolExecutor executor(
      [&](std::function<void()> task) {
        std::lock_guard lock(posted_mutex);
        posted.push_back(std::move(task));
      },
      2);
  std::atomic<int> finished = 0;
  for (int i = 0; i < 20; ++i) {
    executor.run_then(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ++finished;
        },
        [] {});
  }
  executor.stop();
  EXPECT_EQ(finished, 20);
  EXPECT_EQ(posted.size(), 20u);

  executor.run([&] { ++finished; });
  executor.post_to_loop([] {});
  EXPECT_EQ(finished, 20);
  EXPECT_EQ(posted.size(), 20u);
}

TEST(ExecutorTest, ATaskThatThrowsFailsItsCallAndTheWorkGoesOn) {
  // The queue outlives the executor: its draining task may still be looking
  // at it after the last task has answered.
  shell::CallQueue queue;
  // Continuations run inline, on a single worker thread.
  shell::ThreadPoolExecutor executor([](std::function<void()> task) { task(); }, 1);
  using Runner = std::function<void(std::function<void()>)>;
  const std::pair<const char*, Runner> runners[] = {
      {"pool", [&](std::function<void()> task) { executor.run(std::move(task)); }},
      {"long", [&](std::function<void()> task) { executor.run_long(std::move(task)); }},
      {"queue", [&](std::function<void()> task) { queue.run(executor, std::move(task)); }},
  };
  // For each runner, a task throws bad_alloc. The call must still be rejected with "the call ended
  // without an answer". A second task on the same runner must then complete within ten seconds.
  for (const auto& [name, run] : runners) {
    auto answer = std::make_shared<std::promise<std::pair<bool, shell::Json>>>();
    {
      // The braces drop the test's own copy of reply, so the copy inside the throwing task is the
      // last one left.
      shell::Reply reply([answer](bool ok, shell::ReplyPayload payload) {
        answer->set_value({ok, std::get<shell::Json>(payload)});
      });
      run([reply] { throw std::bad_alloc(); });
    }
    auto settled = answer->get_future();
    ASSERT_EQ(settled.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
    EXPECT_EQ(settled.get(), std::make_pair(false, shell::Json("the call ended without an answer")))
        << name;
    std::promise<void> next;
    run([&next] { next.set_value(); });
    EXPECT_EQ(next.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << name;
  }
}

// process_arguments must equal the argv that gtest received, and the executable path must not be
// empty.
TEST(ProcessStartTest, ArgumentsAreTheCommandLineAsMainReceivedIt) {
  EXPECT_EQ(shell::process_arguments(), ::testing::internal::GetArgvs());
  EXPECT_FALSE(shell::running_executable_path().empty());
}

using RuntimeDeathTest = RuntimeTest;

// Every start-up failure exits with code 101. Failures of init and of service setup print "error
// while running application:". Window and setup hook failures print "Failed to setup app:", and
// hook errors are further wrapped. Each EXPECT_EXIT body runs in a child process, so the backend
// fields set there do not carry over to the next case.
TEST_F(RuntimeDeathTest, StartupFailuresEndWith101) {
  EXPECT_EXIT(
      {
        backend.init_result = shell::fail("no display");
        shell::Runtime(shell::Builder(), context_with_main_window(), backend, {}).run();
      },
      ExitedWithCode(101), "^error while running application: no display\n$");
  EXPECT_EXIT(
      {
        shell::Builder builder;
        builder.add_service(std::make_unique<RecordingService>("broken"));
        shell::Runtime(std::move(builder), context_with_main_window(), backend, {}).run();
      },
      ExitedWithCode(101), "^error while running application: cannot start\n$");
  EXPECT_EXIT(
      {
        backend.window_error = "no window";
        shell::Runtime(shell::Builder(), context_with_main_window(), backend, {}).run();
      },
      ExitedWithCode(101), "^Failed to setup app: no window\n$");
  EXPECT_EXIT(
      {
        shell::Builder builder;
        builder.set_setup_hook([](shell::App&) { return shell::Result<void>(shell::fail("x")); });
        shell::Runtime(std::move(builder), context_with_main_window(), backend, {}).run();
      },
      ExitedWithCode(101), "^Failed to setup app: error encountered during setup hook: x\n$");
}

}  // namespace
