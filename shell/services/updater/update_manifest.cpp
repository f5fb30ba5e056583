/*
 * Decodes the update manifest JSON into an UpdateManifest and picks the package entry for one
 * platform. decode_update_manifest reads the version (under "version" or "name") and the optional
 * notes and pub_date. It then reads either the "platforms" map, whose objects each go through
 * decode_entry, or a url and signature at top level, so exactly one of platforms and top_level is
 * set on success, and platform_entry relies on that split. Through find, members set to null count
 * as missing throughout.
 */
#include "shell/services/updater/update_manifest.hpp"

#include "shell/core/acl/url.hpp"
#include "shell/core/ipc/call_args.hpp"
#include "shell/services/updater/release_version.hpp"
#include "shell/services/updater/rfc3339.hpp"

namespace shell {
namespace {

const Json* find(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  // A null member is treated as absent, so "notes": null decodes the same as no notes.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

Result<std::optional<std::string>> optional_text(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) {
    // A present value of any other type is an error naming the key, not skipped.
    return fail(invalid_type(*value, "a string") + " for `" + std::string(key) + "`");
  }
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::string> url_text(const std::string& text) {
  auto url = parse_url(text);
  if (!url) return fail("invalid value for `url`: " + url.error().message);
  // The URL is only checked by parsing; the original text is returned unchanged.
  return text;
}

// url and signature of one entry; missing ones with the texts given.
Result<UpdatePlatformEntry> decode_entry(const Json& object, const std::string& missing_url,
                                         const std::string& missing_signature) {
  auto url = optional_text(object, "url");
  if (!url) return url.error();
  auto signature = optional_text(object, "signature");
  if (!signature) return signature.error();
  // Both fields are type-checked before either is required, so a numeric signature is reported
  // even when url is missing.
  if (!url.value()) return fail(missing_url);
  if (!signature.value()) return fail(missing_signature);
  auto checked = url_text(*url.value());
  if (!checked) return checked.error();
  return UpdatePlatformEntry{std::move(checked).value(), std::move(*signature.value())};
}

Result<std::map<std::string, UpdatePlatformEntry>> decode_platforms(const Json& platforms) {
  if (!platforms.is_object()) {
    return fail(invalid_type(platforms, "a map") + " for `platforms`");
  }
  std::map<std::string, UpdatePlatformEntry> entries;
  for (const auto& [key, value] : platforms.items()) {
    if (!value.is_object()) {
      return fail(invalid_type(value, "a map") + " for `" + key + "`");
    }
    auto entry = decode_entry(value, "missing field `url`", "missing field `signature`");
    if (!entry) return entry.error();
    // Keys are kept as written; platform_entry looks them up by exact match, e.g. "linux-x86_64".
    entries.emplace(key, std::move(entry).value());
  }
  return entries;
}

}  // namespace

Result<UpdateManifest> decode_update_manifest(const Json& json) {
  if (!json.is_object()) {
    return fail(invalid_type(json, "a map"));
  }
  UpdateManifest manifest;

  // "name" is another spelling of "version", so having both is a repeat.
  if (find(json, "version") && find(json, "name")) return fail("duplicate field `version`");
  // Past the duplicate check at most one key is present, so this picks whichever exists; with
  // neither, "name" is read and found missing.
  const char* version_key = find(json, "version") ? "version" : "name";
  auto version = optional_text(json, version_key);
  if (!version) return version.error();
  if (!version.value()) return fail("missing field `version`");
  auto parsed = parse_release_version(*version.value());
  if (!parsed) return parsed.error();
  manifest.version = std::move(parsed).value();

  auto notes = optional_text(json, "notes");
  if (!notes) return notes.error();
  manifest.notes = std::move(notes).value();

  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return pub_date.error();
  // pub_date is validated as RFC 3339 but stored as its original text.
  if (pub_date.value()) {
    if (auto valid = check_rfc3339(*pub_date.value()); !valid) {
      return fail("invalid value for `pub_date`: " + valid.error().message);
    }
    manifest.pub_date = std::move(pub_date).value();
  }

  if (const Json* platforms = find(json, "platforms")) {
    auto entries = decode_platforms(*platforms);
    if (!entries) return entries.error();
    manifest.platforms = std::move(entries).value();
  } else {
    auto entry = decode_entry(json, "the `url` field was not set on the updater response",
                              "the `signature` field was not set on the updater response");
    if (!entry) return entry.error();
    manifest.top_level = std::move(entry).value();
  }
  return manifest;
}

Result<UpdatePlatformEntry> platform_entry(const UpdateManifest& manifest,
                                           std::string_view platform_key) {
  // decode_update_manifest sets top_level whenever platforms is absent, and this dereference
  // depends on that.
  if (!manifest.platforms) return *manifest.top_level;
  const auto it = manifest.platforms->find(std::string(platform_key));
  if (it == manifest.platforms->end()) {
    return fail("the platform `" + std::string(platform_key) +
                "` was not found on the response `platforms` object");
  }
  return it->second;
}

}  // namespace shell
