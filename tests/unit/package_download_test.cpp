// The update package's download over a loopback server: the progress
// messages with and without a length, an empty body, a refused status, a
// body beyond the bound and one that breaks off.
#include "shell/services/updater/package_download.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "loopback_server.hpp"

namespace {

using shell::Json;

// The fixture is also the loopback server. Routes are registered in SetUp before start, and each
// test talks to them by path.
class PackageDownloadTest : public ::testing::Test, protected testing_support::LoopbackHttpServer {
 protected:
  void SetUp() override {
    server.Get("/sized", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(package, "application/octet-stream");
    });
    // Streams the package in pieces of at most 1000 bytes without a Content-Length. The Started
    // event therefore carries a null length.
    server.Get("/chunked", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
            if (offset < package.size()) {
              sink.write(package.data() + offset,
                         std::min<std::size_t>(1000, package.size() - offset));
            } else {
              sink.done();
            }
            return true;
          });
    });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("", "application/octet-stream");
    });
    // Announces the full size but writes only half on the first call and returns false on the
    // next. The connection ends short of the announced length.
    server.Get("/broken", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          package.size(), "application/octet-stream",
          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;  // breaks off
            sink.write(package.data(), package.size() / 2);
            return true;
          });
    });
    ASSERT_TRUE(start());
  }
  void TearDown() override { stop(); }

  // Each call uses a new HttpClient, assumes create() succeeds, and appends every event to the
  // fixture's list.
  shell::Result<shell::Bytes> download(const std::string& path,
                                       std::size_t largest = shell::kLargestUpdatePackage) {
    shell::HttpRequest request;
    request.url = url(path);
    return shell::download_package(
        shell::HttpClient::create().value(), request,
        [this](Json event) { events.push_back(std::move(event)); }, largest);
  }

  // The events with the Progress lengths summed: [Started, total, Finished].
  std::vector<Json> summary() const {
    // Folds each run of Progress events into one number, the running total of chunk lengths. For
    // example, Started, Progress 1000, Progress 2000, Finished becomes [Started, 3000, Finished].
    std::vector<Json> out;
    std::size_t total = 0;
    for (const auto& event : events) {
      if (event["event"] == "Progress") {
        total += event["data"]["chunkLength"].get<std::size_t>();
        // A new number is started only after a non-number entry, so one run of Progress events
        // yields a single element.
        if (out.empty() || !out.back().is_number()) out.push_back(0);
        out.back() = total;
      } else {
        out.push_back(event);
      }
    }
    return out;
  }

  // 300,003 bytes ending in "end", so a truncated or shifted body would not compare equal.
  std::string package = std::string(300'000, 'p') + "end";
  std::vector<Json> events;
};

const Json kFinished = {{"event", "Finished"}};

TEST_F(PackageDownloadTest, ProgressWithAndWithoutALength) {
  // The announced length equals the 300,003-byte body served at /sized.
  const Json started_sized = {{"event", "Started"}, {"data", {{"contentLength", 300'003}}}};
  const Json started_unsized = {{"event", "Started"}, {"data", {{"contentLength", nullptr}}}};
  for (const auto& [path, started] :
       {std::pair{"/sized", started_sized}, std::pair{"/chunked", started_unsized}}) {
    events.clear();
    // events is cleared for each path because both downloads share the fixture.
    auto bytes = download(path);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), package) << path;
    EXPECT_EQ(summary(), (std::vector<Json>{started, 300'003, kFinished})) << path;
  }
}

// With an empty body, neither Started nor any Progress is sent, only Finished.
TEST_F(PackageDownloadTest, AnEmptyBodyOnlyFinishes) {
  auto bytes = download("/empty");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes.value().empty());
  EXPECT_EQ(events, std::vector<Json>{kFinished});
}

TEST_F(PackageDownloadTest, FailuresSendNoFinished) {
  // /sized announces 300,003 bytes against a bound one byte smaller. /chunked streams past a bound
  // of 131,072 bytes. The message states the bound in whole MiB, which is 0 for both bounds.
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
      {"/missing", shell::kLargestUpdatePackage,
       "`Download request failed with status: 404 Not Found`"},
      // Announced beyond the bound: refused before a byte is kept.
      {"/sized", 300'002, "the update package is larger than 0 MiB, the most the updater accepts"},
      {"/chunked", 1 << 17, "the update package is larger than 0 MiB"},
      {"/broken", shell::kLargestUpdatePackage, "error sending request for url"},
  };
  for (const auto& [path, largest, error] : cases) {
    events.clear();
    auto bytes = download(path, largest);
    ASSERT_FALSE(bytes) << path;
    EXPECT_TRUE(bytes.error().message.starts_with(error)) << path << ": " << bytes.error().message;
    // A failed download may have sent nothing, or stopped after Started or Progress, but never
    // ends with Finished.
    EXPECT_TRUE(events.empty() || events.back() != kFinished) << path;
  }
  // Pins the real bound at 512 MiB, that is 536,870,912 bytes.
  EXPECT_EQ(shell::kLargestUpdatePackage, 512u << 20);
}

}  // namespace
