// A fresh folder under the system's temporary folder, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace testing_support {

// Wraps one directory made by mkdtemp under the system temporary folder and removes it, with
// everything inside, when the object is destroyed.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "connector-test-XXXXXX").string();
    // mkdtemp overwrites the trailing six X characters in the buffer it is given, so it needs the
    // writable pattern.data() rather than a temporary string.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails; the failure is
    // simply dropped.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Gives back an empty string when the file cannot be opened, so a missing file and an empty file
// read the same; otherwise appends up to 4096 bytes per fread until it returns zero.
inline std::string read_all(const std::filesystem::path& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
  }
  return text;
}

// Opens in "wb" mode, which truncates any existing file, and throws only when the open itself
// fails.
inline void write_all(const std::filesystem::path& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace testing_support
