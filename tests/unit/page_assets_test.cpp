/*
 * Checks the page files compiled into the program and how serve_page_request answers requests on
 * the app origin. The table holds five files and one script hash. Any path with no asset gets
 * index.html. The content type comes from the bytes before the extension. Every answer carries the
 * allowed origin but no Content-Security-Policy header, and an index that cannot be read gives a
 * 500. The script and style keys are found in the generated table by prefix or extension rather
 * than written out.
 */
#include "shell/core/app/page_assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "program/embedded.hpp"

namespace {

using shell::PageResponse;

// Serves as both the origin passed to the handler and the prefix of every requested URL.
constexpr const char* kOrigin = "app://localhost";

std::string text_of(const shell::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Returns the first table key with the given prefix, or an empty string when there is none.
std::string key_with_prefix(std::string_view prefix) {
  for (const auto& entry : connector::generated::page_asset_table().entries) {
    if (entry.key.starts_with(prefix)) return std::string(entry.key);
  }
  return {};
}

PageResponse serve(const std::string& path) {
  return shell::serve_page_request(connector::generated::page_asset_table(), kOrigin,
                                   std::string(kOrigin) + path);
}

std::string index_html() {
  // Dereferences the lookup, so the test assumes the table has an index entry.
  return text_of(*shell::asset_lookup(connector::generated::page_asset_table(), "/index.html"));
}

TEST(PageAssets, TableHoldsTheFivePageFiles) {
  const auto table = connector::generated::page_asset_table();
  ASSERT_EQ(table.entries.size(), 5u);
  EXPECT_FALSE(key_with_prefix("/assets/index-").empty());
  for (const auto& entry : table.entries) {
    ASSERT_TRUE(shell::asset_lookup(table, entry.key)) << entry.key;
  }
  ASSERT_EQ(table.script_hashes.size(), 1u);
  const auto hash = table.script_hashes[0];
  // 53 characters: "'sha256-" (8), the 44-character Base64 of a 32-byte digest, and the closing
  // quote (1).
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_TRUE(hash.starts_with("'sha256-"));
  EXPECT_TRUE(hash.ends_with("='"));
}

TEST(PageAssets, IndexFallbacks) {
  const std::string index = index_html();
  // None of these paths names an asset, even with a trailing slash, a query or a fragment. Each is
  // answered with the index page and status 200.
  for (const char* path : {"", "/", "/index.html", "/index.html/", "/no-such-page",
                           "/deeper/no-such-page?x=1", "/#fragment"}) {
    SCOPED_TRACE(path);
    const auto response = serve(path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(text_of(response.body), index);
    EXPECT_EQ(*response.header("Content-Type"), "text/html");
  }
}

TEST(PageAssets, ContentTypesAndNoPolicyHeader) {
  const std::string script = key_with_prefix("/assets/index-") + "";
  struct Case {
    std::string path;
    const char* type;
  };
  // If several keys share an extension, the last one in the table is kept.
  std::string js, css;
  for (const auto& entry : connector::generated::page_asset_table().entries) {
    if (entry.key.ends_with(".js")) js = entry.key;
    if (entry.key.ends_with(".css")) css = entry.key;
  }
  const Case cases[] = {{js, "text/javascript"},
                        {css, "text/css"},
                        {"/brevindel.svg", "image/svg+xml"},
                        {"/qorv.svg", "image/svg+xml"},
                        {"/index.html", "text/html"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto response = serve(c.path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(*response.header("Content-Type"), c.type);
    EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), kOrigin);
    // header() returns a null pointer for a header the response does not carry.
    EXPECT_EQ(response.header("Content-Security-Policy"), nullptr);
  }
}

TEST(PageAssets, QueryStringAndPercentEscapesReachTheScript) {
  std::string js;
  for (const auto& entry : connector::generated::page_asset_table().entries) {
    if (entry.key.ends_with(".js")) js = entry.key;
  }
  const auto expected = *shell::asset_lookup(connector::generated::page_asset_table(), js);
  EXPECT_EQ(serve(js + "?v=2").body, expected);
  std::string escaped = js;
  // Replacing the key's first '-' with "%2D" shows the path is percent-decoded before lookup.
  escaped.replace(escaped.find('-'), 1, "%2D");
  EXPECT_EQ(serve(escaped).body, expected);
}

TEST(PageAssets, MissingIndexAnswers500) {
  // An empty table has no index.html, so even the fallback fails. The 500 body names the requested
  // path.
  const shell::AssetTable empty{};
  const auto response = shell::serve_page_request(empty, kOrigin, "app://localhost/settings");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(*response.header("Content-Type"), "text/plain");
  EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), kOrigin);
  EXPECT_NE(text_of(response.body).find("settings"), std::string::npos);
}

TEST(PageAssets, DamagedStreamCountsAsMissing) {
  static constexpr unsigned char garbage[] = {1, 2, 3, 4};
  // An entry whose stored bytes lookup cannot decode counts as absent, so serving falls back to
  // the 500 answer.
  const shell::AssetEntry entries[] = {{"/index.html", garbage, 10}};
  const shell::AssetTable table{entries, {}};
  EXPECT_FALSE(shell::asset_lookup(table, "/index.html"));
  EXPECT_EQ(shell::serve_page_request(table, kOrigin, "app://localhost/").status, 500);
}

TEST(PageAssets, ContentTypeByContentBeforeExtension) {
  // The PNG signature bytes decide the type even under a ".bin" name. Plain text bytes leave the
  // choice to the extension.
  const shell::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  EXPECT_EQ(shell::page_content_type("/picture.bin", png), "image/png");
  const shell::Bytes text = {'h', 'i'};
  EXPECT_EQ(shell::page_content_type("/a.css", text), "text/css");
  const shell::Bytes svg = {'<', 's', 'v', 'g', '>'};
  EXPECT_EQ(shell::page_content_type("/x.svg", svg), "image/svg+xml");
}

}  // namespace
