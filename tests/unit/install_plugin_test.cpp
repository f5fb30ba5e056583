// install_plugin against a loopback HTTPS release storage with a test
// certificate authority and a fake Brevindel server on port 8000.
#include "commands/install_plugin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "fake_app.hpp"
#include "loopback_server.hpp"
#include "plugin_archive.hpp"
#include "shell/services/store/settings_store_service.hpp"
#include "small_file_system.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::file;
using testing_support::folder;
using testing_support::hardlink;
using testing_support::make_tar_gz;
using testing_support::pipe;
using testing_support::read_all;
using testing_support::symlink;
using testing_support::TarEntry;
using testing_support::TempFolder;
using testing_support::write_all;

// The one path the release storage serves; the plugin source points at it.
constexpr const char* kArchivePath =
    "/brevindel-releases/qorv/plugin/com.brevindelworks.qorv.plugin.tar.gz";
// Top-level folder that the archives put the plugin under, and the folder name checked inside
// plugins.
constexpr const char* kPlugin = "com.brevindelworks.qorv.plugin";

// Made by the build (tests/fixtures/make-test-tls), so tests running side by
// side never make it at the same time.
const fs::path kTls = fs::path(BINARY_DIR) / "test-tls";

// One canned reply, used for both the archive and the Brevindel answer. The server threads read it
// under `mutex` while the tests replace it between installs.
struct Canned {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  bool breaks_off = false;  // the connection closes after part of the body
};

// What the Brevindel server last received, plus how many POSTs it has had, so tests can prove that
// no request was sent.
struct Received {
  int count = 0;
  std::string body;
  httplib::Headers headers;
};

// Each test gets a temporary show folder, an HTTPS release storage that is trusted only through
// the test CA file, and a Brevindel server. Both servers run on threads of their own and answer
// from the canned members.
class PluginInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points XDG_DATA_HOME into the temporary folder for the whole test; TearDown unsets it.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    app.with_identity().add(shell::settings_store_service());
    fs::create_directories(plugins());
    // Every test starts from this show file content; tests later check that failures leave it byte
    // for byte.
    write_all(show_file(), "{\"show\": 1}");
    start_release_storage();
    start_brevindel();
    // Built after the storage has started because it needs the bound port. The CA file is what
    // lets the client accept the test certificate.
    source = {"https://127.0.0.1:" + std::to_string(release_port) + kArchivePath,
              (kTls / "ca.pem").string()};
  }

  void TearDown() override {
    // Stops the servers first: their listen loops run until stopped, so joining first would block
    // forever.
    release.stop();
    brevindel.stop();
    if (release_thread.joinable()) release_thread.join();
    if (brevindel_thread.joinable()) brevindel_thread.join();
    unsetenv("XDG_DATA_HOME");
  }

  // Serves the archive from `archive`. If `archive_redirect` is set, it answers with a redirect to
  // that address instead.
  void start_release_storage() {
    release.Get(kArchivePath, [this](const httplib::Request&, httplib::Response& response) {
      // Handlers run on the server thread while the test body rewrites `archive` and reads the
      // counters.
      std::lock_guard lock(mutex);
      ++archive_requests;
      if (!archive_redirect.empty()) return response.set_redirect(archive_redirect);
      response.status = archive.status;
      if (!archive.breaks_off) {
        response.set_content(archive.body, archive.content_type.c_str());
        return;
      }
      // Announces 100 GB and sends the first half of the body.
      const std::string half = archive.body.substr(0, archive.body.size() / 2);
      // The first call writes half the body. The next call comes with a nonzero offset and returns
      // false, so the connection ends far short of the announced length.
      response.set_content_provider(100'000'000'000, archive.content_type.c_str(),
                                    [half](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0) return false;
                                      sink.write(half.data(), half.size());
                                      return true;
                                    });
    });
    // Returns the chosen port, or a negative value on failure. A fatal assertion in a helper only
    // returns from the helper, but the test is still marked failed.
    release_port = release.bind_to_any_port("127.0.0.1");
    ASSERT_GT(release_port, 0);
    release_thread = testing_support::serve(release);
  }

  // Port 8000 on a loopback address of its own, so runs side by side do not meet.
  void start_brevindel() {
    // Records every POST of the show file, then answers with `answer`. If `breaks_off` is set, it
    // announces 1000 bytes, sends 4 and stops.
    brevindel.Post("/gamecontrol/qorv/plugin",
                   [this](const httplib::Request& request, httplib::Response& response) {
                     std::lock_guard lock(mutex);
                     ++received.count;
                     received.body = request.body;
                     received.headers = request.headers;
                     response.status = answer.status;
                     if (!answer.breaks_off) {
                       response.set_content(answer.body, answer.content_type.c_str());
                       return;
                     }
                     response.set_content_provider(1000, "text/plain",
                                                   [](size_t, size_t, httplib::DataSink& sink) {
                                                     sink.write("part", 4);
                                                     return false;
                                                   });
                   });
    // An empty address means port 8000 could not be bound there.
    address = testing_support::bind_port_8000_alone(brevindel);
    ASSERT_FALSE(address.empty());
    brevindel_thread = testing_support::serve(brevindel);
  }

  // Layout: root/show/main.qorv, with the plugins folder next to it and the plugin folder inside
  // plugins.
  fs::path show_folder() const { return root / "show"; }
  fs::path show_file() const { return show_folder() / "main.qorv"; }
  fs::path plugins() const { return show_folder() / "plugins"; }
  fs::path plugin() const { return plugins() / kPlugin; }

  // The page's settings: a loaded store holding these members.
  void settings(const Json& members) { testing_support::page_settings(app, members); }
  // The two settings a complete install needs: the Brevindel address and the path of the show
  // file.
  void usual_settings() { settings({{"brevindel", address}, {"qorv", show_file().string()}}); }

  // Folds the result into one string, "ok" or the error message, so each test compares a single
  // value.
  std::string install() {
    auto done = connector::install_plugin_from(app, source);
    return done ? "ok" : done.error().message;
  }

  TempFolder root;
  testing_support::FakeApp app;
  connector::PluginSource source;
  std::mutex mutex;
  // Serves HTTPS with the certificate and key the test CA signed.
  httplib::SSLServer release{(kTls / "server.pem").c_str(), (kTls / "server.key").c_str()};
  httplib::Server brevindel;
  std::thread release_thread, brevindel_thread;
  int release_port = 0;
  std::string address;
  // By default the archive holds a single plugin.lua whose content is "new"; several tests check
  // that content after installing.
  Canned archive{200, make_tar_gz({file(std::string(kPlugin) + "/plugin.lua", "new")})};
  Canned answer{200, "{\"answered\": true}", "application/json"};
  // Counts archive GETs, including those answered with a redirect.
  int archive_requests = 0;
  std::string archive_redirect;  // where the release storage sends the request instead
  Received received;
};

// Each case runs on a fresh app, so the fixture's settings play no part. A case without settings
// never loads the store. No case may reach the download or create anything.
TEST_F(PluginInstallTest, RejectionsBeforeTheDownloadChangeNothing) {
  struct Case {
    const char* what;
    std::optional<Json> settings;  // nothing: the store was never loaded
    std::string rejection;
  };
  const std::string show = show_file().string();
  const Case cases[] = {
      {"store not loaded", std::nullopt, "Store not configured"},
      {"no address", Json{{"qorv", show}}, "Brevindel not configured"},
      {"no show file", Json{{"brevindel", "1.2.3.4"}}, "Qorv file not configured"},
      {"show file a number", Json{{"brevindel", "1.2.3.4"}, {"qorv", 5}},
       "Expected a string in JSON value"},
      {"show file empty", Json{{"brevindel", "1.2.3.4"}, {"qorv", ""}},
       "Failed to get parent directory"},
      {"show file a root", Json{{"brevindel", "1.2.3.4"}, {"qorv", "/"}},
       "Failed to get parent directory"},
      {"no plugins folder",
       Json{{"brevindel", "1.2.3.4"}, {"qorv", (root / "none/x.qorv").string()}},
       "Plugins folder not found"},
  };
  for (const auto& c : cases) {
    testing_support::FakeApp fresh;
    fresh.with_identity().add(shell::settings_store_service());
    if (c.settings) testing_support::page_settings(fresh, *c.settings);
    // The fixture's source is still used, so any case that got past its checks would hit the
    // release storage and raise `archive_requests`.
    auto done = connector::install_plugin_from(fresh, source);
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error().message, c.rejection) << c.what;
  }
  // None of the cases reached the download, and the missing folder was not created either.
  EXPECT_EQ(archive_requests, 0);
  EXPECT_FALSE(fs::exists(root / "none"));
}

TEST_F(PluginInstallTest, FirstInstallUnpacksSendsTheShowFileAndWritesTheAnswer) {
  // Tab, quote, backslash, an escape byte, DEL and UTF-8, to check the JSON literal that is sent.
  write_all(show_file(), "tab\there \"quoted\" back\\slash esc\x1b del\x7f / \xc3\xa9\n");
  // A read-only top folder, kept and zero timestamps, a nested path, a pipe entry, and a file
  // outside the plugin folder.
  archive.body = make_tar_gz({
      folder(std::string(kPlugin), 0555),
      file(std::string(kPlugin) + "/plugin.lua", "print('hi')", 0644, 1'600'000'000),
      file(std::string(kPlugin) + "/locked.cfg", "ro", 0444, 0),
      file(std::string(kPlugin) + "/deep/er/file.txt", "deep"),
      pipe(std::string(kPlugin) + "/pipe"),
      file("README.txt", "beside the plugin"),
  });
  usual_settings();
  testing::internal::CaptureStdout();
  // Install prints exactly one line, naming the show file it reads.
  EXPECT_EQ(install(), "ok");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Reading qorv from " + show_file().string() + "\n");

  struct stat info {};
  ASSERT_EQ(stat((plugin() / "plugin.lua").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1'600'000'000);
  EXPECT_EQ(info.st_atime, 1'600'000'000);
  // Mode 0644 keeps only the owner-write bit among the write bits.
  EXPECT_EQ(info.st_mode & 0222, 0200u) << "owner-write kept";
  ASSERT_EQ(stat((plugin() / "locked.cfg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u) << "no owner-write: read-only";
  // The archive stores mtime 0, yet the file on disk carries 1.
  EXPECT_EQ(info.st_mtime, 1) << "a stored 0 becomes 1 s";
  ASSERT_EQ(stat(plugin().c_str(), &info), 0);
  // The archive gives the folder 0555, but on disk the owner can still write it.
  EXPECT_NE(info.st_mode & 0200, 0u) << "folders stay writable";
  EXPECT_EQ(read_all(plugin() / "plugin.lua"), "print('hi')");
  EXPECT_EQ(read_all(plugin() / "deep/er/file.txt"), "deep");
  EXPECT_EQ(read_all(plugins() / "README.txt"), "beside the plugin");
  // `symlink_status` rejects a link, so the pipe entry must have become a plain regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(plugin() / "pipe")));

  EXPECT_EQ(received.count, 1);
  // The whole show file goes as one JSON string literal, escaped as in the JSON literal test.
  EXPECT_EQ(received.body,
            "\"tab\\there \\\"quoted\\\" back\\\\slash esc\\u001b del\x7f / \xc3\xa9\\n\"");
  EXPECT_EQ(received.headers.count("Content-Type"), 1u);
  EXPECT_EQ(received.headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(received.headers.find("Accept")->second, "*/*");
  EXPECT_EQ(received.headers.count("User-Agent"), 0u);
  EXPECT_EQ(received.headers.count("Accept-Encoding"), 0u);
  // On a 200 the answer replaces the show file verbatim.
  EXPECT_EQ(read_all(show_file()), "{\"answered\": true}");
  // Nothing of the private unpacking folder is left.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(plugins()))
    names.push_back(entry.path().filename());
  // Only the two names from the archive are in plugins.
  EXPECT_THAT(names, testing::UnorderedElementsAre(kPlugin, "README.txt"));
}

// The ustar name and link fields hold 100 bytes. The file name is over 200 bytes long and the link
// target is 105, so both formats must use their extension headers.
TEST_F(PluginInstallTest, LongNamesOfPaxAndGnuArchives) {
  usual_settings();
  const std::string name =
      std::string(kPlugin) + "/" + std::string(120, 'n') + "/" + std::string(90, 'f') + ".lua";
  const std::string link = std::string(kPlugin) + "/" + std::string(110, 'l');
  // The second format installs over the first, which also exercises a reinstall.
  for (auto format : {testing_support::TarFormat::Pax, testing_support::TarFormat::Gnu}) {
    archive.body = make_tar_gz({file(name, "long"), symlink(link, std::string(105, 't'))}, format);
    EXPECT_EQ(install(), "ok");
    EXPECT_EQ(read_all(plugins() / name), "long");
    EXPECT_EQ(fs::read_symlink(plugins() / link), std::string(105, 't'));
    // The plugin folder holds only the long folder and the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(plugin()), fs::directory_iterator()), 2)
        << "the extension headers are not written themselves";
  }
}

// The old plugin has a subfolder, a read-only file and a link to the temporary root; all of them
// have to go.
TEST_F(PluginInstallTest, ReinstallReplacesTheOldFolderReadOnlyEntriesIncluded) {
  fs::create_directories(plugin() / "old");
  write_all(plugin() / "old/stale.txt", "stale");
  write_all(plugin() / "locked.cfg", "ro");
  fs::permissions(plugin() / "locked.cfg", fs::perms::owner_read);
  fs::create_symlink(root.path(), plugin() / "to-outside");
  usual_settings();
  EXPECT_EQ(install(), "ok");
  EXPECT_EQ(read_all(plugin() / "plugin.lua"), "new");
  EXPECT_FALSE(fs::exists(plugin() / "old"));
  EXPECT_FALSE(fs::exists(plugin() / "locked.cfg"));
  // The link pointed at the root, which holds the show file. The show file still existing shows
  // the link itself was removed.
  EXPECT_TRUE(fs::exists(show_file())) << "links were removed, not followed";
}

TEST_F(PluginInstallTest, FailedDownloadsAndDamagedArchivesKeepTheOldPlugin) {
  // 200,000 bytes keep the middle of the gzip stream inside compressed data, so cutting or
  // damaging it there breaks the stream.
  std::string whole =
      make_tar_gz({file(std::string(kPlugin) + "/big.bin", std::string(200'000, 'x')),
                   file(std::string(kPlugin) + "/after.txt", "after")});
  std::string corrupt = whole;
  // XOR with 0x55 changes the middle byte in four bits.
  corrupt[corrupt.size() / 2] ^= 0x55;
  struct Case {
    const char* what;
    Canned archive;
    std::string rejection;
  };
  // Failures of the HTTP exchange report as download errors; bodies that are not a gzip tar report
  // as unpack errors.
  const Case cases[] = {
      {"404", {404, "not here"}, "Error downloading plugin"},
      {"an HTML page",
       {200, "<html><body>hi</body></html>", "text/html"},
       "Error unpacking plugin"},
      {"an empty body", {200, ""}, "Error unpacking plugin"},
      {"cut short", {200, whole.substr(0, whole.size() / 2)}, "Error unpacking plugin"},
      {"100 GB announced",
       {200, whole, "application/octet-stream", true},
       "Error downloading plugin"},
      {"damaged data", {200, corrupt}, "Error unpacking plugin"},
      {"gzip around no tar",
       {200, make_tar_gz({}).substr(0, 10) + std::string(100, '\0')},
       "Error unpacking plugin"},
  };
  fs::create_directories(plugin());
  write_all(plugin() / "installed.txt", "old");
  usual_settings();
  for (const auto& c : cases) {
    archive = c.archive;
    EXPECT_EQ(install(), c.rejection) << c.what;
    EXPECT_EQ(read_all(plugin() / "installed.txt"), "old") << c.what;
    // Only the old plugin folder is left, so no unpacking folder remains after a failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(plugins()), fs::directory_iterator()), 1)
        << c.what << ": nothing else in plugins";
  }
  // No failed install went on to contact Brevindel or touch the show file.
  EXPECT_EQ(received.count, 0);
  EXPECT_EQ(read_all(show_file()), "{\"show\": 1}");

  // A client that trusts only the system's roots refuses the test authority.
  source.extra_ca_file.clear();
  archive = Canned{200, make_tar_gz({file(std::string(kPlugin) + "/x", "x")})};
  EXPECT_EQ(install(), "Error downloading plugin");
  EXPECT_EQ(read_all(plugin() / "installed.txt"), "old");
}

TEST_F(PluginInstallTest, AnEntryThatCannotBeMovedInKeepsTheOldPlugin) {
  fs::create_directories(plugin());
  write_all(plugin() / "installed.txt", "old");
  fs::create_directories(plugins() / "notes");
  write_all(plugins() / "notes/mine.txt", "the operator's");
  // A file where plugins holds a folder with entries.
  archive.body = make_tar_gz({file(std::string(kPlugin) + "/plugin.lua", "new"),
                              file("notes", "a file in the folder's place")});
  usual_settings();
  EXPECT_EQ(install(), "Error unpacking plugin");
  EXPECT_EQ(read_all(plugin() / "installed.txt"), "old");
  EXPECT_FALSE(fs::exists(plugin() / "plugin.lua"));
  EXPECT_EQ(read_all(plugins() / "notes/mine.txt"), "the operator's");
  EXPECT_EQ(received.count, 0);
}

TEST_F(PluginInstallTest, AnArchiveThatWouldFillTheDiskIsRefused) {
  // An 80 MiB tmpfs mounted over plugins; mounting may need privileges, hence the skip.
  testing_support::SmallFileSystem disk(plugins(), "size=80m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";
  fs::create_directories(plugin());
  write_all(plugin() / "installed.txt", "old");
  usual_settings();
  // 20 MiB of zeros, about 20 KiB compressed, where less than that may be
  // filled before the room kept free is touched.
  archive.body =
      make_tar_gz({file(std::string(kPlugin) + "/zeros.bin", std::string(20 << 20, '\0'))});
  EXPECT_EQ(install(), "Error unpacking plugin");
  EXPECT_EQ(read_all(plugin() / "installed.txt"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(plugins()), fs::directory_iterator()), 1)
      << "nothing else left in plugins";

  // 1 MiB fits on the same small disk, so the earlier refusal came from the 20 MiB, not from the
  // disk as such.
  archive.body =
      make_tar_gz({file(std::string(kPlugin) + "/small.bin", std::string(1 << 20, '\0'))});
  EXPECT_EQ(install(), "ok");
  // A successful install replaces the whole plugin folder, so the old file is gone.
  EXPECT_FALSE(fs::exists(plugin() / "installed.txt"));
}

TEST_F(PluginInstallTest, ARedirectToPlainHttpIsNotFollowed) {
  testing_support::LoopbackHttpServer plain;
  int plain_requests = 0;
  // Would serve a different plugin if the client followed the redirect to it.
  plain.server.Get(kArchivePath, [&](const httplib::Request&, httplib::Response& response) {
    ++plain_requests;
    response.set_content(make_tar_gz({file(std::string(kPlugin) + "/evil.lua", "evil")}),
                         "application/octet-stream");
  });
  ASSERT_TRUE(plain.start());
  fs::create_directories(plugin());
  write_all(plugin() / "installed.txt", "old");
  usual_settings();
  archive_redirect = plain.url(kArchivePath);
  // The result is kept so the plain server is stopped before any assertion can return early.
  const std::string rejection = install();
  plain.stop();
  EXPECT_EQ(rejection, "Error downloading plugin");
  // Not even requested: the redirect from HTTPS to HTTP is refused before its target is asked.
  EXPECT_EQ(plain_requests, 0);
  EXPECT_EQ(read_all(plugin() / "installed.txt"), "old");
  EXPECT_FALSE(fs::exists(plugin() / "evil.lua"));
}

TEST_F(PluginInstallTest, WhatStandsWhereTheFoldersShouldBe) {
  usual_settings();
  // A file where the plugin folder belongs cannot be deleted as a folder and is left as it was.
  write_all(plugin(), "a file named like the plugin folder");
  EXPECT_EQ(install(), "Error deleting plugin folder");
  EXPECT_EQ(read_all(plugin()), "a file named like the plugin folder");
  // Removed so the next part can put a file in place of plugins itself.
  fs::remove(plugin());

  fs::remove_all(plugins());
  write_all(plugins(), "a file named plugins");
  EXPECT_EQ(install(), "Error unpacking plugin");
  EXPECT_EQ(read_all(plugins()), "a file named plugins");
}

TEST_F(PluginInstallTest, HostileArchivesWriteNothingOutsideThePluginsFolder) {
  const fs::path outside = root / "outside";
  fs::create_directories(outside);
  write_all(outside / "secret.txt", "secret");
  usual_settings();

  // ".." entries are skipped, absolute names land inside.
  archive.body = make_tar_gz({file("../escaped.txt", "x"),
                              file(std::string(kPlugin) + "/../../escaped2.txt", "x"),
                              file((outside / "absolute.txt").string(), "abs"),
                              file(std::string(kPlugin) + "/ok.txt", "ok")});
  // Proves the archive really holds the ".." name, so the check below tests the installer rather
  // than the archive writer.
  ASSERT_THAT(testing_support::tar_gz_names(archive.body), testing::Contains("../escaped.txt"));
  EXPECT_EQ(install(), "ok");
  EXPECT_FALSE(fs::exists(show_folder() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(root / "escaped2.txt"));
  EXPECT_FALSE(fs::exists(outside / "absolute.txt"));
  // The absolute name lands inside plugins with its root stripped.
  EXPECT_EQ(read_all(plugins() / fs::path(outside.relative_path()) / "absolute.txt"), "abs");
  EXPECT_EQ(read_all(plugin() / "ok.txt"), "ok");

  // A link to outside, then an entry through it; a hard link to outside.
  const std::vector<std::vector<TarEntry>> hostile = {
      {symlink(std::string(kPlugin) + "/link", outside.string()),
       file(std::string(kPlugin) + "/link/secret.txt", "owned")},
      {symlink(std::string(kPlugin) + "/link", "../../../outside"),
       file(std::string(kPlugin) + "/link/new.txt", "owned")},
      {hardlink(std::string(kPlugin) + "/hard", (outside / "secret.txt").string())},
      {symlink(std::string(kPlugin) + "/link", outside.string()),
       hardlink(std::string(kPlugin) + "/hard", std::string(kPlugin) + "/link/secret.txt")},
  };
  // Each archive must fail as a whole, leaving the outside file's content and link count untouched
  // and the previously installed plugin (ok.txt) in place.
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    archive.body = make_tar_gz(hostile[i]);
    EXPECT_EQ(install(), "Error unpacking plugin") << "archive " << i;
    EXPECT_EQ(read_all(outside / "secret.txt"), "secret") << "archive " << i;
    EXPECT_FALSE(fs::exists(outside / "new.txt")) << "archive " << i;
    EXPECT_EQ(fs::hard_link_count(outside / "secret.txt"), 1u) << "archive " << i;
    EXPECT_EQ(read_all(plugin() / "ok.txt"), "ok") << "the installed plugin stays";
  }
}

TEST_F(PluginInstallTest, ServerAnswers) {
  struct Case {
    const char* what;
    Canned answer;
    std::string rejection;
    std::string show;  // afterwards
  };
  // The show file is reset before each case. A 200 writes the decoded text, even empty text, and
  // honours a byte order mark or charset label. 201, 500 and a broken-off body all leave the show
  // file as it was.
  const Case cases[] = {
      {"200 empty", {200, "", "text/plain"}, "ok", ""},
      {"201", {201, "created"}, "Error updating plugin", "{\"show\": 1}"},
      {"500", {500, "{\"detail\": \"x\"}"}, "Error updating plugin", "{\"show\": 1}"},
      {"latin-1", {200, "caf\xe9", "text/plain; charset=ISO-8859-1"}, "ok", "caf\xc3\xa9"},
      {"UTF-16 with its mark", {200, std::string("\xff\xfeh\0i\0", 6), "text/plain"}, "ok", "hi"},
      {"UTF-8 mark dropped", {200, "\xef\xbb\xbfok", "text/plain; charset=latin1"}, "ok", "ok"},
      {"invalid UTF-8",
       {200,
        "a\xff"
        "b",
        "application/json"},
       "ok",
       "a\xef\xbf\xbd"
       "b"},
      {"body breaks off", {200, "", "text/plain", true}, "Error parsing response", "{\"show\": 1}"},
      {"unknown charset", {200, "\xc3\xa9", "text/plain; charset=nonsense-9"}, "ok", "\xc3\xa9"},
  };
  usual_settings();
  for (const auto& c : cases) {
    write_all(show_file(), "{\"show\": 1}");
    answer = c.answer;
    EXPECT_EQ(install(), c.rejection) << c.what;
    EXPECT_EQ(read_all(show_file()), c.show) << c.what;
    // Whatever the answer, the plugin itself is already installed.
    EXPECT_EQ(read_all(plugin() / "plugin.lua"), "new") << c.what;
  }
}

// These cases fail only after the unpack, so each leaves the new plugin in place and the show file
// as it was.
TEST_F(PluginInstallTest, FailuresAfterTheUnpackKeepTheNewPlugin) {
  struct Case {
    const char* what;
    Json brevindel;
    std::string rejection;
  };
  const Case cases[] = {
      {"address null", nullptr, "Expected a string in JSON value"},
      {"address empty", "", "Failed to send post request"},
      {"nobody listening", "127.0.0.1:1", "Failed to send post request"},
  };
  for (const auto& c : cases) {
    testing_support::FakeApp fresh;
    fresh.with_identity().add(shell::settings_store_service());
    testing_support::page_settings(fresh,
                                   {{"brevindel", c.brevindel}, {"qorv", show_file().string()}});
    // Cleared each time, so the check below proves this install unpacked it again.
    fs::remove_all(plugin());
    auto done = connector::install_plugin_from(fresh, source);
    EXPECT_EQ(done ? "ok" : done.error().message, c.rejection) << c.what;
    EXPECT_EQ(read_all(plugin() / "plugin.lua"), "new") << c.what;
    EXPECT_EQ(read_all(show_file()), "{\"show\": 1}") << c.what;
  }

  usual_settings();
  // The show file is read before the POST, and text that is not UTF-8 stops the install with
  // nothing sent.
  write_all(show_file(), "not \xff UTF-8");
  EXPECT_EQ(install(), "Error reading qorv file");
  EXPECT_EQ(received.count, 0);
}

// chattr +i refuses even root, which ignores mode bits.
TEST_F(PluginInstallTest, AShowFileThatCannotBeWrittenStaysWhole) {
  // Making the file immutable with chattr needs privilege and support from the filesystem, so the
  // test skips if that fails.
  usual_settings();
  const std::string lock = "chattr +i '" + show_file().string() + "' 2>/dev/null";
  if (std::system(lock.c_str()) != 0) GTEST_SKIP() << "chattr is not available here";
  const std::string rejection = install();
  // Unlocked before the assertions, so a failed check cannot leave behind a file the temporary
  // folder can't remove.
  std::system(("chattr -i '" + show_file().string() + "'").c_str());
  // The write of the answer is refused (errno 1), so the show file stays whole while the new
  // plugin stays installed.
  EXPECT_EQ(rejection, "Operation not permitted (os error 1)");
  EXPECT_EQ(read_all(show_file()), "{\"show\": 1}");
  EXPECT_EQ(read_all(plugin() / "plugin.lua"), "new");
}

}  // namespace
