// The updater service against a loopback release storage: what check asks
// and answers, and that only a package signed with the configured key ever
// replaces the executable.
#include "shell/services/updater/updater_service.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "fake_app.hpp"
#include "loopback_server.hpp"
#include "minisign_signer.hpp"
#include "temp_folder.hpp"

namespace {

using shell::Json;
using testing_support::Answer;
using testing_support::base64;
using testing_support::sign_file;
using testing_support::TestKey;

// Records the JSON messages the service sends on page channels.
class ChannelApp : public testing_support::FakeApp {
 public:
  // taken runs before the lock; messages and ended are guarded by the mutex against concurrent
  // deliveries, and an empty message marks the channel's end.
  void deliver_channel_message(const std::string&, std::uint32_t, std::uint64_t,
                               std::optional<shell::ReplyPayload> message,
                               std::function<void()> taken) override {
    if (taken) taken();
    std::lock_guard lock(mutex);
    if (!message) {
      ended = true;
      return;
    }
    messages.push_back(std::get<Json>(*message));
  }

  std::mutex mutex;
  std::vector<Json> messages;
  bool ended = false;
};

// Starts with the ELF magic bytes 0x7F 'E' 'L' 'F', so it passes the binary format check, and is
// long enough that the tampered case's byte 100 lies inside it.
const std::string kNewProgram =
    "\x7F"
    "ELF the new program" +
    std::string(70'000, 'n');

class UpdaterServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Get("/latest.json",
               [this](const httplib::Request& request, httplib::Response& response) {
                 // The request headers are kept so tests can check Accept and User-Agent, and a
                 // 204 answer carries no body.
                 manifest_headers = request.headers;
                 response.status = manifest_status;
                 if (manifest_status != 204) response.set_content(manifest, "application/json");
               });
    server.Get("/package", [this](const httplib::Request& request, httplib::Response& response) {
      package_headers = request.headers;
      response.set_content(package, "application/octet-stream");
    });
    // bind_to_any_port picks a free loopback port and returns it, or a negative value on failure,
    // which the assertion catches before serving starts.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread = testing_support::serve(server);

    // The executable that a successful update replaces, marked 0755 and recorded as the app's
    // path.
    testing_support::write_all(executable,
                               "\x7F"
                               "ELF the old program");
    ::chmod(executable.c_str(), 0755);
    app.executable_ = executable.string();
    // The first argument is left out of the relaunch; only the rest are passed again.
    app.arguments_ = {"./brevindel-connector", "--minimized", "two words"};
    app.with_identity();
    app.context_.package.version = {0, 1, 1, "", ""};
    settings = {{"endpoints", {base() + "/latest.json"}},
                {"pubkey", key.public_file()},
                // Plain HTTP, for a loopback server without a certificate.
                {"dangerousInsecureTransportProtocol", true}};
  }
  void TearDown() override {
    // The server is stopped before the join, which would otherwise wait forever on the serving
    // thread.
    server.stop();
    thread.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  // A manifest offering version with the package signed by signer.
  void offer(const std::string& version, const TestKey& signer) {
    // The signature is base64 of the signature text over the current package bytes, so changing
    // package after offer leaves a stale signature.
    manifest = Json{{"version", version},
                    {"notes", "fixes"},
                    {"pub_date", "2026-01-31T10:00:00Z"},
                    {"platforms",
                     {{"linux-x86_64",
                       {{"url", base() + "/package"},
                        {"signature", base64(sign_file(signer, package).text())}}}}}}
                   .dump();
  }

  Answer call(const std::string& command, Json args = Json::object()) {
    // The service is created and set up on the first call only, reading settings at that moment; a
    // test that changes settings must clear service and the app's services first.
    if (!service) {
      auto made = std::make_unique<shell::UpdaterService>(shell::HttpClientSettings{},
                                                          shell::UpdateTarget{"linux", "x86_64"});
      service = made.get();
      app.add(std::move(made));
      auto set_up = service->setup(app, &settings);
      EXPECT_TRUE(set_up) << set_up.error().message;
    }
    return testing_support::call(app, "updater", command, std::move(args));
  }

  // The check's rid, after asserting that it found the update.
  Json check_rid() {
    // Returns null JSON when the check did not answer an object, so a failed check yields an
    // unusable rid.
    const Answer checked = call("check");
    EXPECT_TRUE(checked.ok) << checked.value;
    return checked.value.is_object() ? checked.value["rid"] : Json();
  }

  std::string old_program() const { return testing_support::read_all(executable); }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  int manifest_status = 200;
  std::string manifest;
  std::string package = kNewProgram;
  httplib::Headers manifest_headers, package_headers;

  TestKey key, other_key;
  testing_support::TempFolder temp;
  std::filesystem::path executable = temp / "brevindel-connector";
  ChannelApp app;
  Json settings;
  shell::UpdaterService* service = nullptr;
};

TEST_F(UpdaterServiceTest, CheckAnswersANewerReleaseAndKeepsIt) {
  offer("v0.2.0-rc.1", key);
  const Answer checked = call("check");
  ASSERT_TRUE(checked.ok) << checked.value;
  // The answer gives versions without the leading v, the whole manifest as rawJson, and a rid
  // naming a live resource.
  EXPECT_EQ(checked.value["currentVersion"], "0.1.1");
  EXPECT_EQ(checked.value["version"], "0.2.0-rc.1");
  EXPECT_EQ(checked.value["date"], "2026-01-31T10:00:00Z");
  EXPECT_EQ(checked.value["body"], "fixes");
  EXPECT_EQ(checked.value["rawJson"], Json::parse(manifest));
  EXPECT_TRUE(app.resources().get(checked.value["rid"].get<std::uint32_t>()));
  // By default Accept is application/json and User-Agent names the current version; the headers
  // argument overrides Accept even when written in lower case.
  EXPECT_EQ(manifest_headers.find("Accept")->second, "application/json");
  EXPECT_EQ(manifest_headers.find("User-Agent")->second, "brevindel-connector-updater/0.1.1");

  EXPECT_EQ(call("check", {{"headers", {{"accept", "text/json"}}}}).ok, true);
  EXPECT_EQ(manifest_headers.find("Accept")->second, "text/json");
}

TEST_F(UpdaterServiceTest, CheckAnswersNullOrRefuses) {
  struct Case {
    const char* what;
    int status;
    std::string manifest;
    Json answer;
    bool ok;
  };
  const std::string other_platform =
      R"({"platforms": {"windows-x86_64": {"url": "https://h/p", "signature": "s"}},
          "version": ")";
  // The cases run in turn on one service. Same and older versions answer null even when only
  // another platform is listed, while a newer one fails on the missing platform, so the version is
  // compared before the platform is looked up.
  const std::vector<Case> cases = {
      {"no content", 204, "", nullptr, true},
      {"the same version", 200, R"({"version": "v0.1.1", "url": "https://h/p", "signature": "s"})",
       nullptr, true},
      {"an older version", 200, R"({"version": "0.1.0", "url": "https://h/p", "signature": "s"})",
       nullptr, true},
      {"older, other platform only", 200, other_platform + "0.1.0\"}", nullptr, true},
      {"newer, other platform only", 200, other_platform + "0.1.2\"}",
       "the platform `linux-x86_64` was not found on the response `platforms` object", false},
      {"not found", 404, "", "Could not fetch a valid release JSON from the remote", false},
      {"not JSON", 200, "<html>", "error decoding response body: ", false},
      {"nested past the bound", 200,
       R"({"version": "1.0.0", "url": "https://h/p", "signature": "s", "x": )" +
           std::string(100'000, '[') + std::string(100'000, ']') + "}",
       "error decoding response body: ", false},
      {"both names", 200, R"({"version": "1.0.0", "name": "1.0.0"})", "duplicate field `version`",
       false},
  };
  for (const auto& c : cases) {
    manifest_status = c.status;
    manifest = c.manifest;
    const Answer answer = call("check");
    EXPECT_EQ(answer.ok, c.ok) << c.what;
    // String answers are matched by prefix, since decoding errors carry detail after it.
    if (c.answer.is_string()) {
      EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.answer.get<std::string>()))
          << c.what << ": " << answer.value;
    } else {
      EXPECT_EQ(answer.value, c.answer) << c.what;
    }
  }
}

// Each case builds a fresh service: no endpoints at all, or a plain http endpoint without the
// insecure transport flag, refuses the check with an exact message.
TEST_F(UpdaterServiceTest, EndpointsMustBeSetAndSecure) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"pubkey", "k"}}, "Updater does not have any endpoints set."},
      {Json{{"endpoints", {"http://127.0.0.1:9/latest.json"}}, {"pubkey", "k"}},
       "The configured updater endpoint must use a secure protocol like `https`."},
  };
  for (const auto& [entry, error] : cases) {
    service = nullptr;
    app.services_.clear();
    settings = entry;
    const Answer answer = call("check");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, error);
  }
}

// The call gives no success answer because the program is meant to end. The executable now holds
// the new bytes, the tray is cleared once, the rid's resource is released, the same path is
// spawned with the original arguments and an immediate exit with 0 is recorded.
TEST_F(UpdaterServiceTest, ASignedPackageReplacesTheExecutableAndRelaunchesIt) {
  offer("0.2.0", key);
  const Json rid = check_rid();
  const Answer installed =
      call("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:5"}});
  EXPECT_FALSE(installed.ok) << "the program ends without answering";
  EXPECT_EQ(old_program(), kNewProgram);
  // The shell lets go, the new executable starts with the program's own
  // arguments, and the process ends at once.
  EXPECT_EQ(app.port_.tray_clears, 1);
  EXPECT_FALSE(app.resources().get(rid.get<std::uint32_t>()));
  EXPECT_EQ(
      app.port_.spawned,
      (std::vector<std::vector<std::string>>{{executable.string(), "--minimized", "two words"}}));
  EXPECT_EQ(app.port_.exited_now_with, 0);
  EXPECT_EQ(package_headers.find("Accept")->second, "application/octet-stream");
  EXPECT_EQ(package_headers.find("User-Agent")->second, "brevindel-connector-updater/0.1.1");

  // The channel starts with Started carrying the package size as contentLength, ends with Finished
  // and is then closed.
  ASSERT_GE(app.messages.size(), 3u);
  EXPECT_EQ(app.messages.front(),
            (Json{{"event", "Started"}, {"data", {{"contentLength", kNewProgram.size()}}}}));
  EXPECT_EQ(app.messages.back(), (Json{{"event", "Finished"}}));
  EXPECT_TRUE(app.ended);
}

// Setting up the service on the first call removes files named ".<program>.writing-..." beside the
// executable, and keeps other dot files and the executable itself.
TEST_F(UpdaterServiceTest, TheStartClearsWhatAKilledInstallLeftBesideTheProgram) {
  const auto leftover = temp / ".brevindel-connector.writing-Ab3dE9";
  const auto not_ours = temp / ".brevindel-connector.Ab3dE9";
  testing_support::write_all(leftover,
                             "\x7F"
                             "ELF half a new program");
  testing_support::write_all(not_ours, "another program's");
  call("check");
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(not_ours));
  EXPECT_EQ(old_program(),
            "\x7F"
            "ELF the old program");
}

TEST_F(UpdaterServiceTest, DownloadThenInstall) {
  offer("0.2.0", key);
  const Json rid = check_rid();
  // An unknown bytes resource id is refused with its number.
  EXPECT_EQ(call("install", {{"updateRid", rid}, {"bytesRid", 999u}}).value,
            "resource id 999 is invalid");
  // download answers the id of a bytes resource that install then takes as bytesRid.
  const Answer downloaded = call("download", {{"rid", rid}, {"onEvent", "__CHANNEL__:5"}});
  ASSERT_TRUE(downloaded.ok) << downloaded.value;
  EXPECT_NE(old_program(), kNewProgram) << "a download alone installs nothing";
  call("install", {{"updateRid", rid}, {"bytesRid", downloaded.value}});
  EXPECT_EQ(old_program(), kNewProgram);
  EXPECT_EQ(app.port_.spawned.size(), 1u);
  EXPECT_EQ(app.port_.exited_now_with, 0);
}

TEST_F(UpdaterServiceTest, OnlyThePackageTheKeySignedIsInstalled) {
  const std::string old = old_program();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;
  };
  // A signature by another key is refused by key ID; flipping byte 100 or halving the package
  // after signing fails verification; a correctly signed package without the ELF magic fails the
  // format check.
  const std::vector<Case> cases = {
      {"another key", [&] { offer("0.2.0", other_key); }, "the signature was made with key ID"},
      {"tampered package",
       [&] {
         offer("0.2.0", key);
         package[100] ^= 1;
       },
       "signature verification failed"},
      {"truncated package",
       [&] {
         offer("0.2.0", key);
         package.resize(package.size() / 2);
       },
       "signature verification failed"},
      {"signed, but no program",
       [&] {
         package = "MZ a Windows installer";
         // The package is set before offer, so the signature covers these bytes and only the
         // format check can refuse them.
         offer("0.2.0", key);
       },
       "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    package = kNewProgram;
    c.arrange();
    const Json rid = check_rid();
    const Answer answer =
        call("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:5"}});
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.error))
        << c.what << ": " << answer.value;
    EXPECT_EQ(old_program(), old) << c.what;
    // Only the executable remains in the folder, so a refused package leaves no partial file
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                            std::filesystem::directory_iterator()),
              1)
        << c.what << ": nothing written beside the executable";
  }
  // No refused case spawns a process or exits.
  EXPECT_TRUE(app.port_.spawned.empty());
  EXPECT_FALSE(app.port_.exited_now_with);
}

}  // namespace
