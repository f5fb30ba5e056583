// A compressed archive from the release host: whatever its bytes, the unpack
// and the check of the whole stream end, inside the folder and the budget.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "fuzz_check.hpp"
#include "shell/archive/gzip_stream.hpp"
#include "shell/archive/gzip_tar_reader.hpp"
#include "shell/archive/tar_unpack.hpp"

namespace fs = std::filesystem;

namespace {

// A per-process folder, made once in LLVMFuzzerInitialize and removed at exit; each input unpacks
// into its "plugin" subfolder.
fs::path scratch;
// 1 << 20 = 1,048,576 bytes and 64 entries, the limits the unpacked tree is measured against
// below.
constexpr shell::UnpackBudget kBudget{1 << 20, 64};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = (fs::temp_directory_path() / "fuzz-gzip-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own buffer.
  FUZZ_CHECK(mkdtemp(folder.data()) != nullptr);
  scratch = folder;
  std::atexit([] { fs::remove_all(scratch); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> body(data, size);
  shell::GzipStream stream(shell::whole_bytes(body));
  // The bare stream read is exercised apart from the unpack; the only thing checked is that it
  // ends.
  if (stream.open()) (void)stream.read_to_end();

  auto reader = shell::GzipTarReader::open(body);
  if (!reader) return 0;
  const fs::path destination = scratch / "plugin";
  (void)shell::tar_unpack(*reader.value(), destination.string(), kBudget);

  std::uintmax_t bytes = 0, entries = 0;
  std::error_code error;
  // The walk counts every entry but only the sizes of regular non-symlink files, and it stops on
  // an error instead of throwing.
  for (fs::recursive_directory_iterator it(destination, error), end; !error && it != end;
       it.increment(error)) {
    ++entries;
    if (it->is_regular_file(error) && !it->is_symlink(error)) bytes += it->file_size(error);
  }
  FUZZ_CHECK(bytes <= kBudget.bytes);
  FUZZ_CHECK(entries <= kBudget.entries);
  // Only the destination may exist in scratch, so no entry landed beside it.
  for (const auto& beside : fs::directory_iterator(scratch)) {
    FUZZ_CHECK(beside.path() == destination);
  }
  // The destination is cleared so that the next input starts from an empty folder.
  fs::remove_all(destination);
  return 0;
}
