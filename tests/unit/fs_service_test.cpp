// The file-system service's commands on the page's own folder: answers, and
// failures that name the path and the system's error.
#include <gtest/gtest.h>

#include <filesystem>

#include "fs_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::FsFixture;
using testing_support::read_all;
using testing_support::write_all;

// The base-directory option that on() merges into every command's options; the copy_file and
// rename steps give the same value under their own per-path option names.
const Json kLocal = {{"baseDir", 15}};

// Spells text as the JSON array of byte values that write_file and write take as data; each char
// goes through unsigned char, so a byte such as 0xFF becomes 255 rather than a negative number.
Json bytes_of(const std::string& text) {
  Json list = Json::array();
  for (unsigned char c : text) list.push_back(c);
  return list;
}

// Each test gets a fresh FsFixture, so no file, folder or open handle carries over from another
// test.
class FsServiceTest : public ::testing::Test {
 protected:
  // A command on a path relative to the app-local-data folder.
  testing_support::FsAnswer on(const std::string& command, const std::string& path,
                               Json options = Json::object(), Json more = Json::object()) {
    // update overwrites any baseDir the caller put in options, so every command made through on()
    // resolves against the same folder.
    options.update(kLocal);
    // path and options replace any entries of those names already in more, so commands with their
    // own option layout must be sent with fixture.call instead.
    more["path"] = path;
    more["options"] = options;
    return fixture.call(command, more);
  }
  // The absolute form that error messages use: at("a/b") is local followed by /a/b.
  std::string at(const std::string& relative) { return (local / relative).string(); }

  FsFixture fixture;
  // Declared after fixture on purpose: members are built in declaration order, so the folder is
  // made only once the fixture and its temporary data home exist.
  fs::path local = fixture.make_local_data();
};

// The steps share one folder and run in order, each relying on what the earlier ones left: mkdir
// of backups succeeds, fails with File exists, then succeeds again once recursive is set; a/b
// fails until recursive makes a as well.
TEST_F(FsServiceTest, PathCommandsInSequence) {
  struct Step {
    const char* command;
    std::string path;
    Json options;
    Json more;
    // ok is the expected success flag; answer is null for commands that answer nothing, false or
    // true for exists, a listing for read_dir, and the error text when ok is false.
    bool ok;
    Json answer;
  };
  const std::string enoent = "No such file or directory (os error 2)";
  // The rename to /etc/x names a source already moved away, yet the answer is the scope refusal,
  // so the forbidden new path is caught before any file is touched. remove refuses a folder with
  // entries and a path already gone, and size is not a command of the service at all.
  const Step steps[] = {
      {"exists", "backups", {}, {}, true, false},
      {"mkdir", "backups", {}, {}, true, nullptr},
      {"mkdir",
       "backups",
       {},
       {},
       false,
       "failed to create folder " + at("backups") + ": File exists (os error 17)"},
      {"mkdir", "backups", {{"recursive", true}}, {}, true, nullptr},
      {"mkdir", "a/b", {}, {}, false, "failed to create folder " + at("a/b") + ": " + enoent},
      {"mkdir", "a/b", {{"recursive", true}}, {}, true, nullptr},
      {"exists", "backups", {}, {}, true, true},
      {"write_text_file", "backups/one.qorv", {}, {{"data", "{\"a\":1}"}}, true, nullptr},
      {"write_file", "backups/two.qorv", {}, {{"data", bytes_of("two")}}, true, nullptr},
      {"write_file",
       "backups/two.qorv",
       {{"append", true}},
       {{"data", bytes_of("+")}},
       true,
       nullptr},
      {"write_file",
       "backups/two.qorv",
       {{"createNew", true}},
       {{"data", bytes_of("x")}},
       false,
       "failed to write file " + at("backups/two.qorv") + ": File exists (os error 17)"},
      {"write_text_file",
       "backups/none.qorv",
       {{"create", false}},
       {{"data", "x"}},
       false,
       "failed to write file " + at("backups/none.qorv") + ": " + enoent},
      {"write_text_file",
       "missing/one.qorv",
       {},
       {{"data", "x"}},
       false,
       "failed to write file " + at("missing/one.qorv") + ": " + enoent},
      {"copy_file",
       "",
       {},
       {{"fromPath", "backups/one.qorv"},
        {"toPath", "backups/copy.qorv"},
        {"options", {{"fromPathBaseDir", 15}, {"toPathBaseDir", 15}}}},
       true,
       nullptr},
      {"rename",
       "",
       {},
       {{"oldPath", "backups/copy.qorv"},
        {"newPath", "backups/moved.qorv"},
        {"options", {{"oldPathBaseDir", 15}, {"newPathBaseDir", 15}}}},
       true,
       nullptr},
      {"rename",
       "",
       {},
       {{"oldPath", "backups/copy.qorv"},
        {"newPath", "/etc/x"},
        {"options", {{"oldPathBaseDir", 15}}}},
       false,
       "forbidden path: /etc/x"},
      {"truncate", "backups/moved.qorv", {}, {{"len", 2}}, true, nullptr},
      {"read_dir",
       "a",
       {},
       {},
       true,
       Json::array(
           {{{"name", "b"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}})},
      {"read_dir",
       "missing",
       {},
       {},
       false,
       "failed to read folder " + at("missing") + ": " + enoent},
      {"read_text_file",
       "missing.qorv",
       {},
       {},
       false,
       "failed to read file " + at("missing.qorv") + ": " + enoent},
      {"remove",
       "backups",
       {},
       {},
       false,
       "failed to remove " + at("backups") + ": Directory not empty (os error 39)"},
      {"remove", "a/b", {}, {}, true, nullptr},
      {"remove", "a/b", {}, {}, false, "failed to remove " + at("a/b") + ": " + enoent},
      {"remove", "a", {}, {}, true, nullptr},
      {"size", "backups", {}, {}, false, "Command plugin:fs|size not found"},
  };
  // copy_file and rename carry their own options with per-path base-dir keys and no path field, so
  // they go as written; passing them through on() would replace those options and add an empty
  // path.
  for (const auto& step : steps) {
    Json more = step.more;
    testing_support::FsAnswer answer;
    if (more.contains("options")) {
      answer = fixture.call(step.command, more);
    } else {
      // A step written with {} for options holds null, which becomes an empty object before on()
      // merges the base dir into it.
      answer =
          on(step.command, step.path, step.options.is_null() ? Json::object() : step.options, more);
    }
    // The command, path and actual answer are printed so a failing step can be told apart from the
    // others.
    EXPECT_EQ(answer.ok, step.ok) << step.command << " " << step.path << ": " << answer.value;
    EXPECT_EQ(answer.value, step.answer) << step.command << " " << step.path;
  }
  // one.qorv keeps exactly the text write_text_file was given.
  EXPECT_EQ(read_all(local / "backups" / "one.qorv"), "{\"a\":1}");
  // two.qorv holds two plus the appended +; the createNew write was refused, so no x was added.
  EXPECT_EQ(read_all(local / "backups" / "two.qorv"), "two+");
  // moved.qorv is the copy of one.qorv cut to its first 2 bytes: of {"a":1} only {" remains.
  EXPECT_EQ(read_all(local / "backups" / "moved.qorv"), "{\"");
  // a/b and then a were removed, a only once it was empty.
  EXPECT_FALSE(fs::exists(local / "a"));
}

// The file starts with the three-byte UTF-8 byte order mark and ends with 0xFF, which is not valid
// UTF-8; read_text_file still answers the bytes unchanged, as read_file does, rather than
// stripping the mark or refusing the text.
TEST_F(FsServiceTest, ReadsAnswerBytesAndListingsDescribeEachKind) {
  write_all(local / "show.qorv", "\xEF\xBB\xBFtext\xFF");
  fs::create_directory(local / "folder");
  // link.qorv leads to show.qorv, so the listing, stat and lstat can each be checked on a link.
  fs::create_symlink(local / "show.qorv", local / "link.qorv");
  for (const char* command : {"read_text_file", "read_file"}) {
    const auto answer = on(command, "show.qorv");
    ASSERT_TRUE(answer.ok && answer.is_bytes) << command;
    EXPECT_EQ(answer.text(), "\xEF\xBB\xBFtext\xFF") << command;
  }
  // The listing is sorted by name so the comparison does not depend on the order read_dir answers
  // in.
  auto listing = on("read_dir", "").value;
  std::sort(listing.begin(), listing.end(),
            [](const Json& a, const Json& b) { return a["name"] < b["name"]; });
  // The link is described as itself: neither file nor folder, only a symlink, although it leads to
  // a file.
  EXPECT_EQ(listing, Json::parse(R"([
    {"name": "folder", "isDirectory": true, "isFile": false, "isSymlink": false},
    {"name": "link.qorv", "isDirectory": false, "isFile": false, "isSymlink": true},
    {"name": "show.qorv", "isDirectory": false, "isFile": true, "isSymlink": false}])"));
  // stat follows the link to the file, while lstat describes the link.
  EXPECT_EQ(on("stat", "link.qorv").value["isFile"], true);
  EXPECT_EQ(on("lstat", "link.qorv").value["isSymlink"], true);
  // 8 bytes: 3 of the byte order mark, 4 of text and the 0xFF.
  EXPECT_EQ(on("stat", "show.qorv").value["size"], 8);
}

// create answers a resource id, and every later call on the open file names it as rid; the handle
// keeps its position between calls.
TEST_F(FsServiceTest, OpenFilesWorkThroughTheResourceTable) {
  const auto rid = on("create", "data.bin").value;
  ASSERT_TRUE(rid.is_number()) << rid;
  // write answers the count written: hello world is 11 bytes.
  EXPECT_EQ(fixture.call("write", {{"rid", rid}, {"data", bytes_of("hello world")}}).value, 11);
  // With whence 2 the offset counts from the end: 11 - 5 leaves the position at 6, the w of world.
  EXPECT_EQ(fixture.call("seek", {{"rid", rid}, {"offset", -5}, {"whence", 2}}).value, 6);
  // The read asks for 100 but answers only the 5 bytes left; the next read, at the end, answers
  // none.
  EXPECT_EQ(fixture.call("read", {{"rid", rid}, {"len", 100}}).text(), "world");
  EXPECT_EQ(fixture.call("read", {{"rid", rid}, {"len", 100}}).text(), "");
  // ftruncate cuts the open file to 5 bytes, which fstat on the same handle then reports.
  EXPECT_TRUE(fixture.call("ftruncate", {{"rid", rid}, {"len", 5}}).ok);
  EXPECT_EQ(fixture.call("fstat", {{"rid", rid}}).value["size"], 5);
  // whence 3 is refused with the system's error, and the message names the file behind the handle.
  EXPECT_EQ(fixture.call("seek", {{"rid", rid}, {"offset", 0}, {"whence", 3}}).value,
            "failed to seek in " + at("data.bin") + ": Invalid argument (os error 22)");

  // Opened for reading only, by default: writing fails with the system's error.
  const auto read_only = on("open", "data.bin").value;
  // A second handle on the same file starts at its beginning, apart from rid's position.
  EXPECT_EQ(fixture.call("read", {{"rid", read_only}, {"len", 3}}).text(), "hel");
  EXPECT_EQ(fixture.call("write", {{"rid", read_only}, {"data", bytes_of("x")}}).value,
            "failed to write file " + at("data.bin") + ": Bad file descriptor (os error 9)");
  // create without write is refused with an invalid-argument error, and no file is made, as the
  // createNew step after it shows.
  EXPECT_EQ(on("open", "new.bin", {{"create", true}}).value,
            "failed to open " + at("new.bin") + ": Invalid argument (os error 22)");
  // createNew opens the file only if it does not exist yet: the first call makes it, the second is
  // refused.
  EXPECT_TRUE(on("open", "new.bin", {{"write", true}, {"createNew", true}}).ok);
  EXPECT_FALSE(on("open", "new.bin", {{"write", true}, {"createNew", true}}).ok);

  // Closing through the app's resource table, not through a command, still makes the id unknown to
  // later calls.
  fixture.app().resources().close(rid.get<std::uint32_t>());
  EXPECT_EQ(fixture.call("read", {{"rid", rid}, {"len", 1}}).value,
            "resource id " + rid.dump() + " is invalid");
  // The file keeps hello: the 11 bytes written through rid, cut to 5.
  EXPECT_EQ(read_all(local / "data.bin"), "hello");
}

TEST_F(FsServiceTest, ReadsATextFileLineByLine) {
  // The text mixes a CRLF line, an LF line, an empty line and a last line without a line break.
  write_all(local / "lines.txt", "one\r\ntwo\n\nlast");
  const auto rid = on("read_text_file_lines", "lines.txt").value;
  std::vector<std::string> lines;
  // At most six calls, one more than the five answers expected, so a reader that never ends cannot
  // loop forever.
  for (int i = 0; i < 6; ++i) {
    const auto next = fixture.call("read_text_file_lines_next", {{"rid", rid}});
    ASSERT_TRUE(next.ok && next.is_bytes);
    lines.push_back(next.text());
    // A one-byte answer holding 1 is the end mark; every line, even the empty one, carries a
    // trailing 0 byte, so none is mistaken for the end.
    if (next.bytes == shell::Bytes{1}) break;
  }
  // The CR before an LF is dropped with it, the empty line is only its 0 byte, and the last line
  // comes although no break follows it.
  EXPECT_EQ(lines,
            (std::vector<std::string>{std::string("one\0", 4), std::string("two\0", 4),
                                      std::string("\0", 1), std::string("last\0", 5), "\x01"}));
  // The end lets go of the reader.
  EXPECT_FALSE(fixture.call("read_text_file_lines_next", {{"rid", rid}}).ok);
}

// One read of a whole file is refused above 512 MiB; streamed reads are cut to 64 MiB a piece, and
// a line longer than that is refused.
TEST_F(FsServiceTest, ReadsRefuseOrCutWhatTheyCannotHold) {
  // The page can make a file claim a tebibyte in its own folder.
  const std::uint64_t tebibyte = std::uint64_t{1} << 40;
  ASSERT_TRUE(on("write_text_file", "huge.bin", {}, {{"data", ""}}).ok);
  // truncate extends the empty file to 2^40 bytes without writing them; the added bytes read as
  // zeros.
  ASSERT_TRUE(on("truncate", "huge.bin", {}, {{"len", tebibyte}}).ok);
  const std::string too_large = "the file is larger than 512 MiB, the most that one read may hold";
  // read_file and read_text_file refuse alike, and the message names the path before the reason.
  for (const char* command : {"read_file", "read_text_file"}) {
    EXPECT_EQ(on(command, "huge.bin").value,
              "failed to read file " + at("huge.bin") + ": " + too_large);
  }
  // copy_file keeps the same size limit, naming both paths in its refusal.
  EXPECT_EQ(fixture
                .call("copy_file", {{"fromPath", "huge.bin"},
                                    {"toPath", "copy.bin"},
                                    {"options", {{"fromPathBaseDir", 15}, {"toPathBaseDir", 15}}}})
                .value,
            "failed to copy " + at("huge.bin") + " to " + at("copy.bin") + ": " + too_large);
  // The refused copy leaves no copy.bin behind.
  EXPECT_FALSE(fs::exists(local / "copy.bin"));

  // What streams answers in pieces of 64 MiB, and a line must fit in one.
  const auto rid = on("open", "huge.bin").value;
  // Asked for a tebibyte, each read answers 64u << 20 = 67108864 bytes; the second read shows the
  // cap holds for every piece, not only the first.
  for (int piece = 0; piece < 2; ++piece) {
    EXPECT_EQ(fixture.call("read", {{"rid", rid}, {"len", tebibyte}}).bytes.size(), 64u << 20);
  }
  // The file is all zero bytes with no line break, so its first line runs past 64 MiB and the
  // first next call fails.
  const auto lines = on("read_text_file_lines", "huge.bin").value;
  EXPECT_EQ(fixture.call("read_text_file_lines_next", {{"rid", lines}}).value,
            "failed to read file " + at("huge.bin") +
                ": the line is longer than 64 MiB, the most that one line read may hold");
}

}  // namespace

namespace {

// While workers.hold is set, work handed to the executor waits in held, so a command not settled
// when call returns was given to a worker rather than answered on the loop.
TEST_F(FsServiceTest, BlockingWorkWaitsForAWorkerAndTheWatchDoesNot) {
  write_all(local / "show.qorv", "show");
  auto& workers = fixture.app().workers;
  workers.hold = true;
  for (const char* command : {"exists", "read_text_file", "read_dir", "remove"}) {
    const auto answer = on(command, "show.qorv");
    EXPECT_FALSE(answer.settled) << command << " was answered on the loop";
  }
  // One held piece of work per command: each of the four went to the executor once.
  EXPECT_EQ(workers.held.size(), 4u);
  // watch is answered while work is still held, so starting a watch does not wait for a worker.
  const auto watch = fixture.call(
      "watch", {{"paths", {(local / "show.qorv").string()}}, {"onEvent", "__CHANNEL__:1"}});
  EXPECT_TRUE(watch.ok) << watch.value;
  // Running the held work lets remove delete show.qorv; the answers that settle now are dropped,
  // as call has already returned.
  workers.run_held();
  EXPECT_FALSE(fs::exists(local / "show.qorv"));
}

}  // namespace
