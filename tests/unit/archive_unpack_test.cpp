// The gzip-compressed tar unpacked in one pass as its bytes are pulled: the
// whole stream is checked, trailers included, a write that fails is a
// failure, and an archive cannot unpack past its budget.
#include <gtest/gtest.h>

#include <filesystem>

#include "plugin_archive.hpp"
#include "shell/archive/gzip_tar_reader.hpp"
#include "shell/archive/tar_unpack.hpp"
#include "small_file_system.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::file;
using testing_support::gzip;
using testing_support::make_tar;
using testing_support::read_all;
using testing_support::TarEntry;
using testing_support::TempFolder;

// Unpacks bytes handed over in pieces of at most piece bytes.
shell::Result<void> unpack(const std::string& bytes, const fs::path& into,
                           shell::UnpackBudget budget = {}, std::size_t piece = 64 << 10) {
  // offset is shared with the lambda, and each call hands over the next slice of the bytes.
  std::size_t offset = 0;
  auto reader = shell::GzipTarReader::open([&]() -> shell::Result<std::span<const std::uint8_t>> {
    // Once the bytes run out, size is 0 and an empty span is returned; for example, 70 bytes in
    // pieces of 64 are handed over as 64, then 6, then 0.
    const std::size_t size = std::min(piece, bytes.size() - offset);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset;
    offset += size;
    return std::span<const std::uint8_t>(data, size);
  });
  if (!reader) return reader.error();
  return shell::tar_unpack(*reader.value(), into.string(), budget);
}

std::string flipped(std::string bytes, std::size_t from_end) {
  // Flips the low bit of the byte from_end places from the end. The gzip trailer is CRC-32 then
  // length, four bytes each, so 8 hits the check sum and 1 hits the length.
  bytes[bytes.size() - from_end] ^= 0x01;
  return bytes;
}

TEST(ArchiveUnpackTest, TheWholeStreamIsCheckedTrailersIncluded) {
  // At 70,000 bytes, one.txt is larger than a 65,536-byte piece, so its data spans pieces.
  const std::string tar =
      make_tar({file("a/one.txt", std::string(70'000, '1')), file("a/two.txt", "two")});
  const std::string whole = gzip(tar);
  struct Case {
    const char* what;
    std::string bytes;
    bool unpacks;
  };
  const Case cases[] = {
      {"as made", whole, true},
      {"two members", gzip(tar.substr(0, 1000)) + gzip(tar.substr(1000)), true},
      {"bytes after the stream", whole + "not gzip", true},
      {"check sum of the data", flipped(whole, 8), false},
      {"length of the data", flipped(whole, 1), false},
      {"trailer cut short", whole.substr(0, whole.size() - 3), false},
      {"a damaged member after the tar's end", whole + flipped(gzip("more"), 8), false},
      {"not gzip", "PK\x03\x04" + tar, false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    // Pieces of 1 byte and of 64 KiB make every boundary in the stream fall mid-read at least
    // once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{64} << 10}) {
      TempFolder into;
      const auto done = unpack(c.bytes, into.path(), {}, piece);
      EXPECT_EQ(static_cast<bool>(done), c.unpacks) << c.what << ", pieces of " << piece;
      if (c.unpacks) {
        // two.txt is the last entry, so finding it shows the unpack ran to the end.
        EXPECT_EQ(read_all(into / "a/two.txt"), "two") << c.what;
      }
    }
  }
}

TEST(ArchiveUnpackTest, EntriesBeyondTheBudgetStopTheUnpackBeforeTheirData) {
  struct Case {
    const char* what;
    std::vector<TarEntry> entries;
    shell::UnpackBudget budget;
    bool unpacks;
  };
  const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  // "within" uses 1,048,576 − 8,192 = 1,040,384 bytes and passes, whereas exactly 1,048,576 is
  // refused; three entries against a limit of 2 stop at "big".
  const Case cases[] = {
      {"within the bytes", {file("big", std::string((1 << 20) - 8192, 'b'))}, {1 << 20, all}, true},
      {"beyond the bytes", {file("big", std::string(1 << 20, 'b'))}, {1 << 20, all}, false},
      {"beyond the entries", {file("1", ""), file("2", ""), file("big", "x")}, {all, 2}, false},
  };
  for (const auto& c : cases) {
    TempFolder into;
    EXPECT_EQ(
        static_cast<bool>(unpack(testing_support::make_tar_gz(c.entries), into.path(), c.budget)),
        c.unpacks)
        << c.what;
    // "big" must not exist after a refusal, so the budget is checked before any of its data is
    // written.
    EXPECT_EQ(fs::exists(into / "big"), c.unpacks) << c.what << ": nothing of it written";
  }
}

TEST(ArchiveUnpackTest, AWriteOnAFullDiskFailsTheUnpack) {
  TempFolder root;
  // The disk is 1 MiB, so two 600 KiB files cannot both fit.
  testing_support::SmallFileSystem disk(root.path(), "size=1m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";

  // With 256 KiB held back on a 1 MiB disk, the budget cannot exceed 1024 − 256 = 768 KiB.
  auto budget = shell::budget_within_free_space(root.path().string(), {}, {256 << 10, 0});
  ASSERT_TRUE(budget);
  EXPECT_LE(budget.value().bytes, 768u << 10);

  // 2 × 600 KiB = 1,200 KiB, which is more than the whole disk.
  const std::string archive =
      testing_support::make_tar_gz({file("first.bin", std::string(600 << 10, 'f')),
                                    file("second.bin", std::string(600 << 10, 's'))});
  // Without a budget, the failing write ends the unpack; with the budget, 600 + 600 KiB goes past
  // 768 KiB and the budget refuses it.
  EXPECT_FALSE(unpack(archive, root / "into"));
  EXPECT_FALSE(unpack(archive, root / "within", budget.value()));
}

}  // namespace
