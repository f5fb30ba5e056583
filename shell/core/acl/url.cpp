/*
 * Parses absolute URLs into a normalised Url and serialises them back with href(). parse_url trims
 * the input, drops tabs and newlines, and reads the scheme. For special schemes, or text starting
 * with "//", it splits the authority into userinfo, host and port. Hosts go through
 * parse_special_host (percent-decode, ASCII check, lower case, IPv4 rewrite) or parse_opaque_host,
 * and both pass bracketed text to parse_ipv6. Path, query and fragment follow in that order, each
 * percent-encoded with its own set. The special-scheme table decides which rules apply.
 */
#include "shell/core/acl/url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "shell/core/os/percent_decode.hpp"

namespace shell {
namespace {

struct Special {
  std::string_view scheme;
  std::string_view default_port;
};
constexpr std::array<Special, 5> kSpecialSchemes = {
    {{"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"}}};

const Special* special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.scheme == scheme) return &s;
  }
  return nullptr;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The percent-encode sets of the URL standard.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes outside printable ASCII are encoded in every set. Path and Userinfo build on Query, so
// each encodes at least what Query does.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  const std::string_view fragment = " \"<>`";
  const std::string_view query = " \"#<>";
  const std::string_view path_extra = "?`{}";
  const std::string_view userinfo_extra = "/:;=@[\\]^|";
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return fragment.find(c) != std::string_view::npos;
    case EncodeSet::Query:
      return query.find(c) != std::string_view::npos;
    case EncodeSet::SpecialQuery:
      return c == '\'' || query.find(c) != std::string_view::npos;
    case EncodeSet::Path:
      return query.find(c) != std::string_view::npos ||
             path_extra.find(c) != std::string_view::npos;
    case EncodeSet::Userinfo:
      return query.find(c) != std::string_view::npos ||
             path_extra.find(c) != std::string_view::npos ||
             userinfo_extra.find(c) != std::string_view::npos;
  }
  // Reached only for a value outside the enum.
  return true;
}

std::string encode(std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (in_set(c, set)) {
      out += '%';
      // E.g. byte 0xE9 gives "%E9": the high nibble 14 picks 'E' and the low nibble 9 picks '9'.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Error invalid(std::string_view text) { return fail("invalid URL: " + std::string(text)); }

// One part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x").
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // E.g. "0x1F" is 31 and "017" is 15. A lone "0" stays decimal, since a prefix needs two
  // characters. "0x" alone leaves no digits and reads as 0.
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (is_digit(c)) {
      digit = c - '0';
    } else if (radix == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      digit = lower(c) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    // Refuses 8 and 9 in octal.
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Once past 32 bits the value is clamped to 2^40. That is above every limit parse_ipv4
    // applies, so the part is refused without the multiplication overflowing.
    if (value > 0xffffffffull) return std::uint64_t{1} << 40;  // too large either way
  }
  return value;
}

// Always returns at least one part, and a trailing separator yields an empty last part: "a.b."
// gives "a", "b", "".
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A host whose last label is a number is an IPv4 address in any of the
// standard's forms; it serialises as four decimal parts.
bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  // One trailing dot is ignored, so "1.2.3.4." ends in "4".
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  const auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  // Only a last label of digits, or a hex number with "0x", makes the host IPv4. A label like "1a"
  // leaves it a domain.
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // ends_in_number has already chosen IPv4, so returning nothing here refuses the whole host.
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    if (part.empty()) return std::nullopt;
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills the remaining bytes, so with n numbers it must be below 2^(8*(5-n)).
  // E.g. "127.1": 1 fits in 24 bits, giving 127.0.0.1.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  // Leading numbers take one byte each from the top: index 0 shifts by 24, index 1 by 16.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The standard's IPv6 serialisation: lower-case hex pieces, the first longest
// run of two or more zero pieces written as "::".
std::optional<std::string> parse_ipv6(std::string_view inside) {
  in6_addr address{};
  if (inet_pton(AF_INET6, std::string(inside).c_str(), &address) != 1) return std::nullopt;
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = address.s6_addr[2 * i] << 8 | address.s6_addr[2 * i + 1];
  // Starting at 1 means only runs of two or more zero pieces qualify. ">" keeps the first of two
  // equal runs.
  int best = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) best = i, best_length = j - i;
    // Jumps past a whole zero run, or steps over one nonzero piece.
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // Mid-address, the previous piece already wrote ":", so one more makes "::". E.g.
      // 1:0:0:0:0:0:0:1 gives "1:", then ":", skips to piece 7, and ends "[1::1]".
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    char piece[8];
    // A 16-bit piece needs at most four hex digits, which fit in the buffer.
    std::snprintf(piece, sizeof piece, "%x", pieces[i]);
    out += piece;
    if (i < 7) out += ':';
  }
  return out + "]";
}

std::optional<std::string> parse_special_host(std::string_view text) {
  if (text.starts_with('[')) {
    if (!text.ends_with(']')) return std::nullopt;
    return parse_ipv6(text.substr(1, text.size() - 2));
  }
  std::string host;
  // Decoding comes before the checks, so an encoded forbidden byte such as "%2F" is still refused.
  for (char c : percent_decode(text)) {
    const auto u = static_cast<unsigned char>(c);
    // No IDNA here: a host outside ASCII is refused rather than guessed at.
    if (u <= 0x20 || u >= 0x7f) return std::nullopt;
    // "%" is forbidden after decoding, so a doubly encoded "%252F" is refused too.
    if (std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos) return std::nullopt;
    host += lower(c);
  }
  if (host.empty()) return std::nullopt;
  if (ends_in_number(host)) return parse_ipv4(host);
  return host;
}

std::optional<std::string> parse_opaque_host(std::string_view text) {
  if (text.starts_with('[')) {
    if (!text.ends_with(']')) return std::nullopt;
    return parse_ipv6(text.substr(1, text.size() - 2));
  }
  for (char c : text) {
    if (std::string_view(" #/:<>?@[\\]^|").find(c) != std::string_view::npos) return std::nullopt;
  }
  // Opaque hosts keep their case and are not decoded; only bytes outside printable ASCII are
  // encoded.
  return encode(text, EncodeSet::C0Control);
}

// Encoded dots count as dots, so "%2e%2E" climbs like "..".
bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// A hierarchical path: "." and ".." segments resolved, each segment encoded.
std::string parse_path(std::string_view text, bool special) {
  std::vector<std::string> segments;
  std::string current;
  // A dot segment at the end leaves an empty segment, so "/a/b/.." becomes "/a/" with its trailing
  // slash.
  auto finish_segment = [&](bool last) {
    if (is_double_dot(current)) {
      // ".." at the root is dropped rather than climbing above it.
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(current)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encode(current, EncodeSet::Path));
    }
    current.clear();
  };
  // text begins with its first separator
  for (std::size_t i = 1; i <= text.size(); ++i) {
    const bool end = i == text.size();
    // A backslash separates segments only in special schemes.
    if (end || text[i] == '/' || (special && text[i] == '\\')) {
      finish_segment(end);
    } else {
      current += text[i];
    }
  }
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out.empty() ? "/" : out;
}

}  // namespace

std::string_view default_port(std::string_view scheme) {
  const Special* special = special_scheme(scheme);
  return special ? special->default_port : std::string_view();
}

// Userinfo is written when either part is set. An empty username with a password gives ":pw@".
std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (!port.empty()) out += ":" + port;
  } else if (path.starts_with("//")) {
    // Without "/." the path's empty first segment would read back as a host.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse_url(std::string_view original) {
  std::string input;
  {
    auto text = original;
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    for (char c : text) {
      if (c != '\t' && c != '\n' && c != '\r') input += c;
    }
  }
  Url url;
  const auto colon = input.find(':');
  // Only absolute URLs parse: there must be a ":" with a non-empty scheme that starts with a
  // letter.
  if (colon == std::string::npos || colon == 0 || !is_alpha(input[0])) return invalid(original);
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = input[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return invalid(original);
    url.scheme += lower(c);
  }
  if (url.scheme == "file") return invalid(original);
  const Special* special = special_scheme(url.scheme);
  std::string_view rest = std::string_view(input).substr(colon + 1);

  // Consumes up to, not including, the first stop character, leaving it in rest for the next step.
  auto take_until = [&](std::string_view stops) {
    const auto end = rest.find_first_of(stops);
    const auto taken = rest.substr(0, end);
    rest.remove_prefix(taken.size());
    return taken;
  };

  // For special schemes any run of slashes or backslashes after the colon is skipped, so
  // "http:example.com" also names host example.com.
  const bool has_authority = special || rest.starts_with("//");
  if (has_authority) {
    if (special) {
      while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    } else {
      rest.remove_prefix(2);
    }
    std::string_view authority = take_until(special ? "/\\?#" : "/?#");
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      const auto userinfo = authority.substr(0, at);
      const auto split_at = userinfo.find(':');
      url.username = encode(userinfo.substr(0, split_at), EncodeSet::Userinfo);
      if (split_at != std::string_view::npos) {
        url.password = encode(userinfo.substr(split_at + 1), EncodeSet::Userinfo);
      }
      authority.remove_prefix(at + 1);
    }
    const auto bracket = authority.find(']');
    // Searching after any "]" keeps the colons of an IPv6 literal out of the port.
    const auto port_colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
    const auto host_text = authority.substr(0, port_colon);
    // Only special schemes need a host. For others, empty text becomes an empty host.
    if (special && host_text.empty()) return invalid(original);
    auto host = special ? parse_special_host(host_text) : parse_opaque_host(host_text);
    if (!host) return invalid(original);
    url.host = std::move(*host);
    if (port_colon != std::string_view::npos) {
      const auto port = authority.substr(port_colon + 1);
      if (!std::all_of(port.begin(), port.end(), is_digit)) return invalid(original);
      if (!port.empty()) {
        // Leading zeros are dropped but one digit is kept: "0080" gives "80" and "000" gives "0".
        const auto digits = port.substr(std::min(port.find_first_not_of('0'), port.size() - 1));
        if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535) return invalid(original);
        if (!special || digits != special->default_port) url.port = digits;
      }
    }
  }

  const auto path_text = take_until("?#");
  if (special) {
    // A special URL's path always starts with "/".
    url.path = path_text.empty() ? "/" : parse_path(path_text, true);
  } else if (path_text.starts_with('/')) {
    url.path = parse_path(path_text, false);
  } else {
    // A non-special path without "/" is opaque: "mailto:x@y" keeps "x@y", with only control bytes
    // encoded.
    url.path = encode(path_text, EncodeSet::C0Control);
  }
  if (rest.starts_with('?')) {
    rest.remove_prefix(1);
    // Special schemes also encode "'" in the query.
    url.query = encode(take_until("#"), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
  }
  // The fragment is all text after the first "#", later "#" characters included.
  if (rest.starts_with('#')) url.fragment = encode(rest.substr(1), EncodeSet::Fragment);
  return url;
}

}  // namespace shell
