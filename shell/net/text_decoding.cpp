/*
 * Turns HTTP response bodies into UTF-8 text. content_type_charset pulls a lower-cased charset
 * label out of a Content-Type value. decode_body_text picks the encoding from a byte-order mark
 * first, then from that label, and converts anything other than UTF-8 through GLib's iconv
 * wrapper. Undecodable input becomes U+FFFD, both while converting and in a final UTF-8 validity
 * pass.
 */
#include "shell/net/text_decoding.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include "shell/core/os/utf8.hpp"

namespace shell {
namespace {

// Lowers ASCII letters byte by byte; the unsigned char parameter keeps bytes above 0x7F from
// reaching tolower as negative values, which it does not accept.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Strips only spaces and tabs from both ends; any other whitespace stays.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Web content labels these as windows-1252, a superset of Latin-1 and ASCII.
bool is_windows_1252_label(const std::string& label) {
  static constexpr std::array<std::string_view, 17> kLabels = {
      "ansi_x3.4-1968", "ascii",           "cp1252",     "cp819",     "csisolatin1",
      "ibm819",         "iso-8859-1",      "iso-ir-100", "iso8859-1", "iso88591",
      "iso_8859-1",     "iso_8859-1:1987", "l1",         "latin1",    "us-ascii",
      "windows-1252",   "x-cp1252"};
  // The comparison is exact, so the label must already be lower case, as content_type_charset and
  // the "utf-8" default give it.
  return std::find(kLabels.begin(), kLabels.end(), label) != kLabels.end();
}

// Converts with iconv, putting U+FFFD for every unit that does not decode.
// iconv's own output is checked again: its UTF-8 side writes code points that
// UTF-8 does not allow (beyond U+10FFFF) when a source encoding holds them.
std::string convert_to_utf8(std::string_view bytes, const char* encoding, std::size_t unit) {
  GIConv converter = g_iconv_open("UTF-8", encoding);
  std::string out;
  std::array<char, 16384> buffer;
  char* in = const_cast<char*>(bytes.data());
  gsize in_left = bytes.size();
  // Each pass converts as much as fits in the buffer and appends it. A return other than -1 means
  // all input was converted; E2BIG means only the buffer filled, so the loop goes on from where
  // iconv left in and in_left.
  while (in_left > 0) {
    char* dest = buffer.data();
    gsize dest_left = buffer.size();
    const gsize done = g_iconv(converter, &in, &in_left, &dest, &dest_left);
    out.append(buffer.data(), buffer.size() - dest_left);
    if (done != static_cast<gsize>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or an incomplete unit at the end.
    out += "\xEF\xBF\xBD";
    // For UTF-16, a bad or trailing partial unit skips two bytes, or one when only one remains: a
    // 5-byte UTF-16LE body gives two characters, then U+FFFD for the last byte.
    const gsize skip = std::min<gsize>(unit, in_left);
    in += skip;
    in_left -= skip;
  }
  g_iconv_close(converter);
  return is_valid_utf8(out) ? out : utf8_with_replacements(out);
}

// Tells whether iconv accepts the label by opening a converter and closing it again; (GIConv)-1 is
// iconv's failure value.
bool known_encoding(const char* encoding) {
  GIConv converter = g_iconv_open("UTF-8", encoding);
  if (converter == reinterpret_cast<GIConv>(-1)) return false;
  g_iconv_close(converter);
  return true;
}

}  // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
  // The media type before the first ';' is never read. Each pass takes the parameter up to the
  // next ';', or to the end, since substr clamps an npos length.
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    std::string_view parameter = trim(content_type.substr(start + 1, end - start - 1));
    const std::size_t equals = parameter.find('=');
    // Parameters without '=' are skipped, and only the first charset parameter counts: "text/html;
    // Charset=\"UTF-8\"" gives "utf-8".
    if (equals != std::string_view::npos && lower(trim(parameter.substr(0, equals))) == "charset") {
      std::string_view value = trim(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return lower(value);
    }
    start = end;
  }
  return std::nullopt;
}

std::string decode_body_text(const Bytes& body, const std::optional<std::string>& charset) {
  std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  // A byte-order mark wins over any charset label and is dropped from the text.
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_with_replacements(bytes.substr(3));
  if (bytes.starts_with("\xFE\xFF")) return convert_to_utf8(bytes.substr(2), "UTF-16BE", 2);
  if (bytes.starts_with("\xFF\xFE")) return convert_to_utf8(bytes.substr(2), "UTF-16LE", 2);

  const std::string label = charset.value_or("utf-8");
  if (label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8") {
    return utf8_with_replacements(bytes);
  }
  if (is_windows_1252_label(label)) return convert_to_utf8(bytes, "WINDOWS-1252", 1);
  // A UTF-16 label with no byte-order mark is read as little-endian.
  if (label == "utf-16le" || label == "utf-16") return convert_to_utf8(bytes, "UTF-16LE", 2);
  if (label == "utf-16be") return convert_to_utf8(bytes, "UTF-16BE", 2);
  // Other labels iconv knows use a unit of 1, so each undecodable point skips a single byte;
  // labels iconv rejects fall back to UTF-8.
  if (known_encoding(label.c_str())) return convert_to_utf8(bytes, label.c_str(), 1);
  return utf8_with_replacements(bytes);
}

}  // namespace shell
