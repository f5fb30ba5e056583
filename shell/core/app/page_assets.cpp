/*
 * Answers the web view's requests for the page's own origin from a table of Brotli-compressed
 * assets. serve_page_request reduces the URL to a decoded path and tries several names for it
 * through asset_lookup. It labels the found bytes with page_content_type, which prefers the bytes'
 * leading signature over the extension. When no candidate exists, not even index.html, it answers
 * with a plain-text error.
 */
#include "shell/core/app/page_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "shell/core/os/percent_decode.hpp"

namespace shell {
namespace {

std::string_view extension_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  // Only the last path segment is searched for a dot, so a dot in a folder name, as in "v1.2/app",
  // yields no extension.
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

bool looks_like_html(std::string_view bytes) {
  const auto start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  // Fourteen bytes is the length of "<!doctype html", the longer of the two prefixes; lowercasing
  // makes the match case-insensitive.
  std::string head(bytes.substr(start, 14));
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

// Formats recognised by their first bytes; text formats are left to the extension.
std::optional<std::string> sniff_content_type(const Bytes& body) {
  struct Magic {
    std::string_view prefix;
    const char* type;
  };
  static constexpr std::array<Magic, 9> magics{{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF8", "image/gif"},
      {std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"%PDF", "application/pdf"},
      {std::string_view("\x00"
                        "asm",
                        4),
       "application/wasm"},
      {"PK\x03\x04", "application/zip"},
  }};
  const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  for (const auto& magic : magics) {
    if (bytes.starts_with(magic.prefix)) return magic.type;
  }
  if (looks_like_html(bytes)) return "text/html";
  // WebP takes two checks, RIFF at the start and WEBP at offset 8 with four other bytes between
  // them, so it cannot be a plain prefix entry.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  return std::nullopt;
}

std::string type_by_extension(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 16> types{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain"},
  }};
  for (const auto& [ext, type] : types) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

PageResponse missing_index(std::string_view origin, const std::string& path) {
  PageResponse response;
  response.status = 500;
  response.headers = {{"Access-Control-Allow-Origin", std::string(origin)},
                      {"Content-Type", "text/plain"}};
  const std::string text = "page asset not found: " + path + " (and no index.html to fall back to)";
  response.body.assign(text.begin(), text.end());
  return response;
}

}  // namespace

const std::string* PageResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::optional<Bytes> asset_lookup(const AssetTable& table, std::string_view key) {
  const auto it = std::find_if(table.entries.begin(), table.entries.end(),
                               [&](const AssetEntry& e) { return e.key == key; });
  if (it == table.entries.end()) return std::nullopt;
  // The stored size fixes the output buffer; a stream that fails or decodes to any other length
  // counts as absent.
  Bytes out(it->size);
  std::size_t decoded = out.size();
  const auto status =
      BrotliDecoderDecompress(it->brotli.size(), it->brotli.data(), &decoded, out.data());
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;
  return out;
}

std::string page_content_type(std::string_view requested_path, const Bytes& body) {
  const auto extension = extension_of(requested_path);
  // SVG is typed by its extension before any sniffing, so its bytes are never matched against the
  // signatures.
  if (extension == "svg") return type_by_extension(extension);
  if (auto sniffed = sniff_content_type(body)) return *sniffed;
  return type_by_extension(extension);
}

PageResponse serve_page_request(const AssetTable& table, std::string_view origin,
                                std::string_view url) {
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  if (rest.starts_with(origin)) {
    rest.remove_prefix(origin.size());
  } else if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    const auto path_start = rest.find('/', scheme + 3);
    rest = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
  }
  // The trailing slash is dropped, so "/docs/" decodes to "docs" and its candidates include
  // "docs/index.html"; an empty path means index.html.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string path = percent_decode(rest);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // The names are tried in order: the exact name, the name with .html, the folder's index, then
  // the root index.html, so an unknown path falls back to the root page.
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html",
                                              "index.html"};
  for (const auto& name : candidates) {
    auto body = asset_lookup(table, "/" + name);
    if (!body) continue;
    PageResponse response;
    response.headers = {{"Access-Control-Allow-Origin", std::string(origin)},
                        {"Content-Type", page_content_type(path, *body)}};
    // HTML is served as stored: no content security policy is configured, so
    // nothing is injected into it.
    response.body = std::move(*body);
    return response;
  }
  // Reached only when index.html itself is absent from the table.
  return missing_index(origin, path);
}

}  // namespace shell
