// The page's own files: a request serves one of the table's files or the
// page's "missing" answer, and a path means the same percent-encoded or not.
#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/core/app/page_assets.hpp"

namespace {

// The same origin serves as the lookup origin and as the prefix of every request URL.
constexpr std::string_view kOrigin = "app://localhost";

// Owns the keys, contents and compressed buffers. Entries are made in a second loop, after those
// vectors stop growing, so none is made while they can still reallocate.
struct Table {
  std::vector<std::string> keys, contents;
  std::vector<std::vector<std::uint8_t>> compressed;
  std::vector<shell::AssetEntry> entries;
  shell::AssetTable table;

  Table() {
    const std::pair<const char*, const char*> files[] = {
        {"/index.html", "<!doctype html><p>index"},
        {"/assets/app.js", "console.log(1)"},
        {"/about.html", "<!doctype html><p>about"},
        {"/docs/index.html", "<!doctype html><p>docs"},
        {"/a b%.css", "p{}"},
        {"/icon.png", "\x89PNG\r\n\x1a\n...."},
    };
    for (const auto& [key, content] : files) {
      keys.emplace_back(key);
      contents.emplace_back(content);
      // The buffer is sized to Brotli's worst case and then shrunk to the out_size the encoder
      // reports.
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(contents.back().size()));
      std::size_t out_size = out.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            contents.back().size(),
                            reinterpret_cast<const std::uint8_t*>(contents.back().data()),
                            &out_size, out.data());
      out.resize(out_size);
      compressed.push_back(std::move(out));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // The third field is the uncompressed length of the content.
      entries.push_back({keys[i], compressed[i], contents[i].size()});
    }
    table.entries = entries;
  }
};

std::string percent_encode_all_but_slash(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Every byte except '/' is encoded, letters included; for example, "a b" becomes "%61%20%62".
  for (unsigned char c : text) {
    if (c == '/') {
      out += '/';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The table is static, so the six files are compressed only once per process.
  static const Table files;
  // The input is the path as meant; the request carries it percent-encoded.
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string url = std::string(kOrigin) + "/" + percent_encode_all_but_slash(path);
  const auto response = shell::serve_page_request(files.table, kOrigin, url);
  const std::string body(response.body.begin(), response.body.end());
  // A 200 must serve exactly one of the six contents, decompressed; every other answer must be the
  // 500 "missing" reply.
  if (response.status == 200) {
    bool known = false;
    for (const auto& content : files.contents) known = known || body == content;
    FUZZ_CHECK(known);
  } else {
    FUZZ_CHECK(response.status == 500);
  }
  // No header value may hold CR, LF or NUL.
  for (const auto& [name, value] : response.headers) {
    FUZZ_CHECK(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  }

  // Bytes that need no encoding mean the same written plainly.
  if (path.find_first_of("%?#") != std::string_view::npos) return 0;
  const auto plain = shell::serve_page_request(files.table, kOrigin,
                                               std::string(kOrigin) + "/" + std::string(path));
  // The plain request must match the encoded one in both status and body.
  FUZZ_CHECK(plain.status == response.status);
  FUZZ_CHECK(plain.body == response.body);
  return 0;
}
