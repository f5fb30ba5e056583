/*
 * Substitutes the current version, target and arch into an endpoint URL, handling both the brace
 * spelling and the percent-encoded brace spelling.
 */
#include "shell/services/updater/url_template.hpp"

#include <cstdio>

namespace shell {
namespace {

// Control bytes, DEL, "+" and everything beyond ASCII.
std::string encode_version(std::string_view version) {
  std::string encoded;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    // E.g. "1.0.0+build" becomes "1.0.0%2Bbuild"; escape holds the three characters plus the
    // terminator.
    if (byte <= 0x1F || byte >= 0x7F || c == '+') {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      encoded += escape;
    } else {
      encoded += c;
    }
  }
  return encoded;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string fill_endpoint_template(std::string url, std::string_view current_version,
                                   std::string_view target, std::string_view arch) {
  // The version is encoded once and reused for both spellings.
  const std::string version = encode_version(current_version);
  replace_all(url, "%7B%7Bcurrent_version%7D%7D", version);
  replace_all(url, "%7B%7Btarget%7D%7D", target);
  replace_all(url, "%7B%7Barch%7D%7D", arch);
  replace_all(url, "{{current_version}}", version);
  replace_all(url, "{{target}}", target);
  replace_all(url, "{{arch}}", arch);
  return url;
}

}  // namespace shell
