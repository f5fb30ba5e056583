// The settings file's exact bytes, loading, the open-store table, saving and
// the native lookup.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_app.hpp"
#include "shell/core/ipc/byte_lists.hpp"
#include "shell/services/store/settings_file.hpp"
#include "shell/services/store/settings_store_service.hpp"
#include "temp_folder.hpp"

namespace {

using shell::Json;
using testing_support::Answer;
using testing_support::FakeApp;
using testing_support::read_all;
using testing_support::TempFolder;
using testing_support::write_all;

TEST(SettingsFileTest, WritesTheExactFormat) {
  struct Case {
    const char* what;
    Json table;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty table", Json::object(), "{}"},
      {"both keys, a Windows path",
       {{"brevindel", "192.168.0.2"}, {"qorv", "C:\\Shows\\main.qorv"}},
       "{\n  \"brevindel\": \"192.168.0.2\",\n  \"qorv\": \"C:\\\\Shows\\\\main.qorv\"\n}"},
      {"nested and empty containers",
       {{"a", {{"b", Json::array({1, Json::object(), Json::array()})}}}, {"c", Json::object()}},
       "{\n  \"a\": {\n    \"b\": [\n      1,\n      {},\n      []\n    ]\n  },\n  \"c\": {}\n}"},
      {"escapes",
       {{"s", "\"\\\b\t\n\f\r\x01\x1f/\x7f\xc3\xa9"}},
       "{\n  \"s\": \"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xc3\xa9\"\n}"},
      {"other kinds",
       {{"n", nullptr}, {"t", true}, {"i", -3}},
       "{\n  \"i\": -3,\n  \"n\": null,\n  \"t\": true\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::settings_file_text(c.table), c.bytes) << c.what;
}

// Only a single top-level object, with optional surrounding whitespace, reads as settings. A
// byte-order mark, an array or string at the top, trailing text, a comment, an unclosed object and
// an empty file are all refused.
TEST(SettingsFileTest, ReadsOnlyOneObject) {
  struct Case {
    std::string bytes;
    bool read;
  };
  const Case cases[] = {
      {"{\"qorv\": \"a\"}", true},
      {" \n{}\t\r\n ", true},
      {"\xEF\xBB\xBF{\"qorv\": \"a\"}", false},
      {"[1, 2]", false},
      {"\"text\"", false},
      {"{} x", false},
      {"{\"a\": 1", false},
      {"", false},
      {"{\"a\": 1} // note", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::settings_from_file_text(c.bytes).has_value(), c.read) << c.bytes;
  }
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the store's data folder at the temporary folder, so each test starts with no settings
    // file and leaves none behind.
    setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
    app.with_identity().add(shell::settings_store_service());
  }
  // Unset again so later tests in the same process do not inherit a folder that has been deleted.
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  std::filesystem::path settings_file() const {
    // The path at which the store is expected to put settings.json under XDG_DATA_HOME.
    return data_home / "com.brevindelworks.qorv.installer.app/settings.json";
  }
  Answer call(const std::string& command, Json args) {
    return testing_support::call(app, "store", command, std::move(args));
  }
  // Opens settings.json with automatic saving off, so set only changes memory until save is
  // called. It returns the resource id that every other command takes as rid.
  Json load() {
    auto answer = call("load", {{"path", "settings.json"}, {"autoSave", false}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }

  TempFolder data_home;
  FakeApp app;
};

TEST_F(SettingsStoreTest, SetSaveAndReadBackKeepingUnknownMembers) {
  std::filesystem::create_directories(settings_file().parent_path());
  // The "extra" member is one the tests never set; it must survive the load, set and save round
  // trip.
  write_all(settings_file(), "{\"extra\": [1, {\"x\": null}], \"qorv\": \"old\"}");
  const Json rid = load();

  // get answers a pair: the value, or null, followed by whether the key was present.
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "qorv"}}).value, Json::array({"old", true}));
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "brevindel"}}).value, Json::array({nullptr, false}));
  EXPECT_TRUE(call("set", {{"rid", rid}, {"key", "brevindel"}, {"value", "10.0.0.1"}}).ok);
  EXPECT_TRUE(call("set", {{"rid", rid}, {"key", "qorv"}, {"value", "C:\\a\\b.qorv"}}).ok);
  EXPECT_EQ(read_all(settings_file()), "{\"extra\": [1, {\"x\": null}], \"qorv\": \"old\"}")
      << "set writes nothing with automatic saving off";

  ASSERT_TRUE(call("save", {{"rid", rid}}).ok);
  // After save the file is rewritten in the settings_file_text layout. It holds the loaded "extra"
  // member, the new key and the overwritten value, in sorted key order.
  EXPECT_EQ(read_all(settings_file()),
            "{\n  \"brevindel\": \"10.0.0.1\",\n  \"extra\": [\n    1,\n    {\n      \"x\": "
            "null\n    }\n  ],\n  \"qorv\": \"C:\\\\a\\\\b.qorv\"\n}");
}

// A value holding a byte list that arrived as Json::binary is answered back by get as a plain
// array of numbers. It is also saved that way, so reading the file returns the same list.
TEST_F(SettingsStoreTest, ALongByteListIsKeptAndAnsweredAsTheListItCameAs) {
  const Json rid = load();
  // How the bridge reads a long list of byte values from a call's body.
  const shell::Bytes bytes(shell::kByteListFrom, 7);
  // The set value nests the binary list in an object, so the conversion must also reach values
  // below the top level.
  const Json value = {{"nested", Json::binary(shell::Bytes(bytes))}};
  EXPECT_TRUE(call("set", {{"rid", rid}, {"key", "list"}, {"value", value}}).ok);
  const Json list = Json::array({{{"nested", Json(bytes)}}, true});
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "list"}}).value, list);
  ASSERT_TRUE(call("save", {{"rid", rid}}).ok);
  EXPECT_EQ(shell::settings_from_file_text(read_all(settings_file()))->at("list"), list[0]);
}

// A second load of the same path returns the already open store. This holds even when the path is
// spelled "./settings.json", asks for automatic saving and the file was edited meanwhile, so
// memory wins over the file.
TEST_F(SettingsStoreTest, OneStorePerPathWhateverTheFileSaysLater) {
  const Json rid = load();
  EXPECT_TRUE(call("set", {{"rid", rid}, {"key", "qorv"}, {"value", "in memory"}}).ok);

  std::filesystem::create_directories(settings_file().parent_path());
  write_all(settings_file(), "{\"qorv\": \"edited by hand\"}");
  const Json again = call("load", {{"path", "./settings.json"}, {"autoSave", true}}).value;
  EXPECT_EQ(again, rid);
  EXPECT_EQ(call("get", {{"rid", again}, {"key", "qorv"}}).value, Json::array({"in memory", true}));
  // get_store only looks up open stores: it returns the rid for a loaded path and null for a path
  // never loaded.
  EXPECT_EQ(call("get_store", {{"path", "settings.json"}}).value, rid);
  EXPECT_EQ(call("get_store", {{"path", "other.json"}}).value, nullptr);

  // The native lookup sees memory, never the file.
  auto store = shell::store_find_open(app, "settings.json");
  // store_find_open hands native code the same in-memory store that page calls change. store_get
  // answers an empty optional for a missing key.
  ASSERT_TRUE(store);
  EXPECT_EQ(shell::store_get(*store, "qorv"), Json("in memory"));
  EXPECT_FALSE(shell::store_get(*store, "brevindel"));
}

// Each damaged case loads as an empty table. On the first save the unreadable entry is moved aside
// to settings.json.damaged, a single warning line goes to standard error and "{}" is written in
// its place. The valid case keeps its one key and prints nothing.
TEST_F(SettingsStoreTest, ADamagedFileLoadsAsEmptyAndIsKeptBesideBeforeTheFirstSave) {
  const auto folder = settings_file().parent_path();
  const auto kept = folder / "settings.json.damaged";
  struct Case {
    const char* what;
    std::string bytes;  // empty: a pipe, which cannot be read
    bool damaged;
  };
  const Case cases[] = {
      {"valid", "{\"qorv\": \"a\"}", false},
      {"truncated", "{\"qorv\": \"C:\\\\Sh", true},
      {"a stray Latin-1 byte", "{\"qorv\": \"caf\xe9\"}", true},
      {"a byte-order mark", "\xEF\xBB\xBF{\"qorv\": \"a\"}", true},
      {"not an object", "[\"qorv\"]", true},
      {"text after the object", "{\"qorv\": 1} ,", true},
      {"nested too deep", "{\"qorv\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       true},
      {"a pipe", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is wiped and a fresh app used per case, because an app that already opened
    // settings.json would return that store instead of reading the new bytes.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (c.bytes.empty()) {
      ASSERT_EQ(mkfifo(settings_file().c_str(), 0600), 0);
    } else {
      write_all(settings_file(), c.bytes);
    }
    FakeApp fresh;
    fresh.with_identity().add(shell::settings_store_service());
    auto rid = testing_support::call(fresh, "store", "load", {{"path", "settings.json"}});
    ASSERT_TRUE(rid.ok);
    // The valid case's file holds one key, so length tells a real load (1) from a damaged one (0).
    EXPECT_EQ(testing_support::call(fresh, "store", "length", {{"rid", rid.value}}).value,
              c.damaged ? 0 : 1);

    // Standard error is captured only around the saves, so the checks below see what saving
    // prints, not what loading prints.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(testing_support::call(fresh, "store", "save", {{"rid", rid.value}}).ok);
    // The second save must neither keep a second copy nor warn again, which the single newline
    // check below enforces.
    ASSERT_TRUE(testing_support::call(fresh, "store", "save", {{"rid", rid.value}}).ok);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::filesystem::exists(kept), c.damaged);
    if (!c.damaged) {
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_EQ(read_all(settings_file()), "{}");
    if (c.bytes.empty()) {
      // The kept entry is still a FIFO, so the original entry itself is set aside rather than its
      // contents read.
      EXPECT_TRUE(std::filesystem::is_fifo(kept));
    } else {
      EXPECT_TRUE(read_all(kept) == c.bytes) << "the bytes are kept whole";
    }
    // The message brackets the reason between fixed text that names both paths, and the reason
    // itself is not pinned.
    EXPECT_TRUE(said.starts_with("The settings file " + settings_file().string() +
                                 " could not be read (") &&
                said.ends_with("); it was kept as " + kept.string() + " before saving over it.\n"))
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once";
  }
}

// When settings.json.damaged already exists, the new damaged bytes go to settings.json.damaged-2
// and the earlier copy keeps its content.
TEST_F(SettingsStoreTest, AnEarlierDamagedCopyIsNeverReplaced) {
  const auto folder = settings_file().parent_path();
  std::filesystem::create_directories(folder);
  write_all(folder / "settings.json.damaged", "first");
  write_all(settings_file(), "second");
  const Json rid = load();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(call("save", {{"rid", rid}}).ok);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_all(folder / "settings.json.damaged"), "first");
  EXPECT_EQ(read_all(folder / "settings.json.damaged-2"), "second");
  EXPECT_EQ(read_all(settings_file()), "{}");
}

// A settings file on disk is not enough: native lookup only finds stores that a page load has
// opened.
TEST_F(SettingsStoreTest, LookupFindsNothingBeforeTheFirstLoad) {
  std::filesystem::create_directories(settings_file().parent_path());
  write_all(settings_file(), "{\"qorv\": \"on disk\"}");
  EXPECT_FALSE(shell::store_find_open(app, "settings.json"));
}

// on_exit saves every open store, even one loaded with automatic saving off and never changed,
// which is written as "{}". It creates the nested folder that more.json needs.
TEST_F(SettingsStoreTest, ExitSavesEveryOpenStoreCreatingFolders) {
  load();
  const Json other = call("load", {{"path", "nested/more.json"}}).value;
  EXPECT_TRUE(call("set", {{"rid", other}, {"key", "k"}, {"value", Json::array()}}).ok);
  app.service("store")->on_exit(app);
  EXPECT_EQ(read_all(settings_file()), "{}");
  EXPECT_EQ(read_all(settings_file().parent_path() / "nested/more.json"), "{\n  \"k\": []\n}");
}

// A failed save answers the system's error text and leaves the in-memory table as it was.
TEST_F(SettingsStoreTest, FailedSaveRejectsWithTheSystemTextAndKeepsTheTable) {
  // A file where the application folder should be.
  write_all(data_home / "com.brevindelworks.qorv.installer.app", "in the way");
  const Json rid = load();
  EXPECT_TRUE(call("set", {{"rid", rid}, {"key", "qorv"}, {"value", "x"}}).ok);
  const Answer saved = call("save", {{"rid", rid}});
  EXPECT_FALSE(saved.ok);
  // Creating the application folder fails because a plain file already holds that path.
  EXPECT_EQ(saved.value, "Not a directory (os error 20)");
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "qorv"}}).value, Json::array({"x", true}));
  app.service("store")->on_exit(app);  // silent
}

TEST_F(SettingsStoreTest, RemainingCommandsAndWrongCalls) {
  const Json rid = load();
  call("set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  call("set", {{"rid", rid}, {"key", "b"}, {"value", "two"}});
  EXPECT_EQ(call("has", {{"rid", rid}, {"key", "a"}}).value, true);
  // The keys are the ones set at 284 and 285: keys, values and entries each answer the same two
  // members.
  EXPECT_EQ(call("keys", {{"rid", rid}}).value, Json::array({"a", "b"}));
  EXPECT_EQ(call("values", {{"rid", rid}}).value, Json::array({1, "two"}));
  EXPECT_EQ(call("entries", {{"rid", rid}}).value, Json::parse(R"([["a",1],["b","two"]])"));
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "a"}}).value, true);
  // delete answers whether something was removed, so a second delete of the same key gives false
  // rather than an error.
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "a"}}).value, false);
  EXPECT_EQ(call("length", {{"rid", rid}}).value, 1);
  EXPECT_TRUE(call("clear", {{"rid", rid}}).ok);
  EXPECT_EQ(call("length", {{"rid", rid}}).value, 0);

  std::filesystem::create_directories(settings_file().parent_path());
  write_all(settings_file(), "{\"qorv\": \"reloaded\"}");
  // reload reads the file again and replaces the table, which clear had emptied.
  EXPECT_TRUE(call("reload", {{"rid", rid}}).ok);
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "qorv"}}).value, Json::array({"reloaded", true}));
  write_all(settings_file(), "[]");
  // An array at the top of the file is refused, so reload fails.
  EXPECT_FALSE(call("reload", {{"rid", rid}}).ok);
  // The one key from the successful reload is still there.
  EXPECT_EQ(call("length", {{"rid", rid}}).value, 1) << "a failed reload keeps the table";

  // Wrong calls answer error text: an unknown rid, a missing argument, an argument of the wrong
  // type and an unknown command.
  EXPECT_EQ(call("get", {{"rid", 999u}, {"key", "a"}}).value, "resource id 999 is invalid");
  EXPECT_EQ(call("get", {{"rid", rid}}).value,
            "invalid args `key` for command `get`: command get missing required key key");
  EXPECT_EQ(call("set", {{"rid", rid}, {"key", 5}, {"value", 1}}).value,
            "invalid args `key` for command `set`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(call("nope", {{"rid", rid}}).value, "Command plugin:store|nope not found");
}

// The store's commands on a real pool of threads, while the native side reads
// and writes the same store from a thread of its own.
class ThreadedApp : public FakeApp {
 public:
  // Page commands run on a real thread pool instead of the fake app's executor.
  shell::Executor& executor() override { return pool_; }
  // Stopping the pool lets the test end the workers before it inspects the results.
  void stop() { pool_.stop(); }

 private:
  shell::ThreadPoolExecutor pool_{[](std::function<void()> task) { task(); }};
};

// Sends 101 page calls (one load, then 50 set and save pairs) while a native thread keeps setting,
// reading and saving the same store. Every reply must settle in send order and succeed, and the
// saved file must end with the last value set.
TEST(SettingsStoreThreadsTest, PageCallsSettleInOrderWhileAnotherThreadUsesTheStore) {
  TempFolder data_home;
  testing_support::ScopedEnv env("XDG_DATA_HOME", data_home.path().string());
  ThreadedApp app;
  app.with_identity().add(shell::settings_store_service());

  std::mutex mutex;
  std::condition_variable settled;
  std::vector<std::pair<int, bool>> order;  // (call number, ok)
  Json rid;
  // Each reply records its call number and whether it succeeded, under the mutex. Call 0's payload
  // is the rid that later calls need.
  auto send = [&](int number, const std::string& command, Json args) {
    shell::PageCall page_call;
    page_call.body = std::move(args);
    page_call.reply = shell::Reply([&, number](bool ok, shell::ReplyPayload payload) {
      std::lock_guard lock(mutex);
      if (number == 0) rid = std::get<Json>(payload);
      order.emplace_back(number, ok);
      settled.notify_all();
    });
    app.service("store")->handle(app, command, page_call);
  };

  send(0, "load", {{"path", "settings.json"}});
  {
    std::unique_lock lock(mutex);
    // The store only exists once load has settled, so the native lookup must wait for the first
    // reply.
    settled.wait(lock, [&] { return order.size() == 1; });
  }
  auto store = shell::store_find_open(app, "settings.json");
  ASSERT_TRUE(store);

  std::atomic<bool> done = false;
  std::thread native([&] {
    for (int i = 0; !done; ++i) {
      store->set("native", i);
      if (auto seen = shell::store_get(*store, "qorv")) {
        // The page side only ever sets qorv to numbers, so the native side must never see any
        // other kind of value there.
        EXPECT_TRUE(seen->is_number()) << *seen;
      }
      (void)store->save();
    }
  });
  constexpr int kPairs = 50;
  for (int i = 0; i < kPairs; ++i) {
    // Odd numbers are sets and even numbers are saves. For i = 49 the calls are 99 and 100, which
    // makes 1 + 2 * 50 = 101 replies in all.
    send(1 + 2 * i, "set", {{"rid", rid}, {"key", "qorv"}, {"value", i}});
    send(2 + 2 * i, "save", {{"rid", rid}});
  }
  {
    std::unique_lock lock(mutex);
    settled.wait(lock, [&] { return order.size() == 1 + 2 * kPairs; });
  }
  done = true;
  native.join();
  // The threads are joined and the pool stopped before anything is read.
  app.stop();

  // Reply i must carry number i and success. A reply settling out of order shows up as a
  // mismatched pair.
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i], std::make_pair(static_cast<int>(i), true)) << "call " << i;
  }
  const auto saved = shell::settings_from_file_text(
      read_all(data_home / "com.brevindelworks.qorv.installer.app/settings.json"));
  ASSERT_TRUE(saved);
  // The native thread's saves may also write the file, but qorv no longer changes after the last
  // set of 49, so the file must hold 49 either way.
  EXPECT_EQ(saved->at("qorv"), kPairs - 1);
}

}  // namespace
