// The release manifest: its version rule, its decoding and its refusals, and
// the endpoint's URL template.
#include <gtest/gtest.h>

#include "shell/services/updater/release_version.hpp"
#include "shell/services/updater/update_manifest.hpp"
#include "shell/services/updater/url_template.hpp"

namespace {

using shell::Json;

// Records a failed parse as a test failure and returns a default version, so the remaining
// comparisons still run.
shell::SemanticVersion version(const std::string& text) {
  auto parsed = shell::parse_release_version(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().message;
  return parsed ? parsed.value() : shell::SemanticVersion{};
}

// Pre-releases rank below their release; numeric identifiers compare as numbers (beta.2 below
// beta.11), numeric below alphanumeric (alpha.1 below alpha.beta), and a shorter list below a
// longer one with the same start. Build metadata ranks here too, with the release lowest and
// +build.2 below +build.10 below +build.x.
TEST(ReleaseVersionTest, PrecedenceFollowsSemanticVersioning) {
  // Each row ranks strictly below the next.
  const std::vector<std::string> ascending = {
      "0.1.0",      "0.1.1-alpha",   "0.1.1-alpha.1",  "0.1.1-alpha.beta",
      "0.1.1-beta", "0.1.1-beta.2",  "0.1.1-beta.11",  "0.1.1-rc.1",
      "0.1.1",      "0.1.1+build.2", "0.1.1+build.10", "0.1.1+build.x",
      "0.1.2",      "0.2.0",         "0.10.0",         "1.0.0",
      "10.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(shell::compare_versions(version(ascending[i]), version(ascending[i + 1])) < 0)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(shell::compare_versions(version(ascending[i + 1]), version(ascending[i])) > 0);
  }
  // Any number of leading lowercase v characters is stripped before parsing, and version_text
  // gives the text without them, keeping the leading zero in the build identifier 07.
  EXPECT_TRUE(shell::compare_versions(version("vv1.2.3"), version("1.2.3")) == 0);
  EXPECT_EQ(shell::version_text(version("v1.2.3-rc.1+b.07")), "1.2.3-rc.1+b.07");
}

// "vvv" strips to nothing and so reports the same error as the empty string; an upper-case V and a
// leading space are not stripped, and leading zeros are refused in numbers and in numeric
// pre-release identifiers.
TEST(ReleaseVersionTest, RefusesWhatIsNoSemanticVersion) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty string, expected a semantic version"},
      {"vvv", "empty string, expected a semantic version"},
      {"1.2", "unexpected end of input while parsing patch version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"1,2,3", "unexpected character ',' after major version number, expected '.'"},
      {"V1.2.3", "unexpected character 'V' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"1.2.3-", "empty identifier segment in pre-release"},
      {"1.2.3-a..b", "empty identifier segment in pre-release"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a_b", "unexpected character '_' in pre-release"},
      {"1.2.3+a+b", "unexpected character '+' in build metadata"},
      {"99999999999.0.0", "major version number is too large"},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = shell::parse_release_version(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, error) << text;
  }
}

// When both exist, platform_entry reads the platforms entry rather than the top-level one; unknown
// fields are ignored and pub_date keeps its fraction and offset as given.
TEST(UpdateManifestTest, DecodesEitherPlatformsOrTheTopLevelEntry) {
  auto both = shell::decode_update_manifest(Json::parse(R"({
    "version": "v0.2.0", "notes": "n", "pub_date": "2024-02-29T12:00:00.5+01:00",
    "url": "https://top/p", "signature": "top",
    "platforms": {"linux-x86_64": {"url": "https://a/p", "signature": "s"}},
    "unknown": [1, 2]})"));
  ASSERT_TRUE(both) << both.error().message;
  EXPECT_EQ(shell::version_text(both.value().version), "0.2.0");
  EXPECT_EQ(both.value().notes, "n");
  EXPECT_EQ(both.value().pub_date, "2024-02-29T12:00:00.5+01:00");
  auto entry = shell::platform_entry(both.value(), "linux-x86_64");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry.value().url, "https://a/p");
  EXPECT_EQ(shell::platform_entry(both.value(), "windows-x86_64").error().message,
            "the platform `windows-x86_64` was not found on the response `platforms` object");

  // "name" stands in for "version", and without platforms the top-level url and signature answer
  // for any platform.
  auto top = shell::decode_update_manifest(
      Json::parse(R"({"name": "1.0.0", "url": "https://top/p", "signature": "top"})"));
  ASSERT_TRUE(top) << top.error().message;
  EXPECT_EQ(shell::platform_entry(top.value(), "linux-x86_64").value().signature, "top");
}

// Matched by prefix, since some messages add parser detail after it. 2023-02-29 is out of range
// because 2023 is no leap year, unlike the 2024 date accepted above; a missing signature inside a
// platform is a missing field, while a missing top-level one is not set on the updater response.
TEST(UpdateManifestTest, RefusalTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"version": "1.0.0", "name": "1.0.0", "url": "https://a/", "signature": "s"})",
       "duplicate field `version`"},
      {R"({"url": "https://a/", "signature": "s"})", "missing field `version`"},
      {R"({"version": 1, "url": "https://a/", "signature": "s"})",
       "invalid type: integer `1`, expected a string for `version`"},
      {R"({"version": "1.0", "url": "https://a/", "signature": "s"})",
       "unexpected end of input while parsing patch version number"},
      {R"({"version": "1.0.0", "signature": "s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.0", "url": "https://a/"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.0.0", "url": "no url", "signature": "s"})", "invalid value for `url`: "},
      {R"({"version": "1.0.0", "pub_date": "2023-02-29T00:00:00Z", "url": "https://a/",
           "signature": "s"})",
       "invalid value for `pub_date`: input is out of range"},
      {R"({"version": "1.0.0", "pub_date": "2023-02-28", "url": "https://a/", "signature": "s"})",
       "invalid value for `pub_date`: premature end of input"},
      {R"({"version": "1.0.0", "pub_date": "2023-02-28 10:00:00Z", "url": "https://a/",
           "signature": "s"})",
       "invalid value for `pub_date`: input contains invalid characters"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://a/"}}})",
       "missing field `signature`"},
      {R"({"version": "1.0.0", "platforms": []})",
       "invalid type: sequence, expected a map for `platforms`"},
      {R"(["1.0.0"])", "invalid type: sequence, expected a map"},
  };
  for (const auto& [json, error] : cases) {
    auto decoded = shell::decode_update_manifest(Json::parse(json));
    ASSERT_FALSE(decoded) << json;
    EXPECT_TRUE(decoded.error().message.starts_with(error))
        << json << "\n  gave: " << decoded.error().message;
  }
}

// Both {{name}} and its percent-encoded spelling %7B%7Bname%7D%7D are filled, at every occurrence.
// The version is percent-encoded byte by byte: + becomes %2B, the byte 0x01 becomes %01 and the
// two UTF-8 bytes C3 A9 become %C3%A9; a template with no placeholders comes back unchanged.
TEST(UrlTemplateTest, FillsBothSpellingsAndEncodesTheVersion) {
  EXPECT_EQ(shell::fill_endpoint_template(
                "https://h/{{target}}/%7B%7Barch%7D%7D/{{current_version}}?v={{current_version}}",
                "1.0.0+b\x01\xC3\xA9", "linux", "x86_64"),
            "https://h/linux/x86_64/1.0.0%2Bb%01%C3%A9?v=1.0.0%2Bb%01%C3%A9");
  EXPECT_EQ(shell::fill_endpoint_template("https://h/latest.json", "0.1.1", "linux", "x86_64"),
            "https://h/latest.json");
}

}  // namespace
