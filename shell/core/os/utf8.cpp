#include "shell/core/os/utf8.hpp"

namespace shell {
namespace {

// The bytes a sequence may continue with at each of its places. The lead byte
// fixes the length and the range of the second byte; every later byte is a
// plain continuation byte. A sequence whose next byte is out of range ends
// there, ill-formed, and that byte starts anew.
struct Lead {
  int length = 0;  // 0: not a lead byte
  unsigned char low = 0x80, high = 0xbf;
};

Lead lead_of(unsigned char c) {
  if (c >= 0xc2 && c <= 0xdf) return {2};
  if (c == 0xe0) return {3, 0xa0, 0xbf};  // overlong below
  if (c == 0xed) return {3, 0x80, 0x9f};  // surrogates above
  if (c >= 0xe1 && c <= 0xef) return {3};
  if (c == 0xf0) return {4, 0x90, 0xbf};  // overlong below
  if (c == 0xf4) return {4, 0x80, 0x8f};  // beyond U+10FFFF above
  if (c >= 0xf1 && c <= 0xf3) return {4};
  return {};
}

// How many bytes of a multi-byte sequence starting at p are well-formed: the
// full length when the sequence is complete and valid, less when it breaks off.
int well_formed_prefix(const unsigned char* p, const unsigned char* end, const Lead& lead) {
  int taken = 1;
  while (taken < lead.length && p + taken < end) {
    const unsigned char low = taken == 1 ? lead.low : 0x80;
    const unsigned char high = taken == 1 ? lead.high : 0xbf;
    if (p[taken] < low || p[taken] > high) break;
    ++taken;
  }
  return taken;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Lead lead = lead_of(*p);
    if (lead.length == 0 || well_formed_prefix(p, end, lead) != lead.length) return false;
    p += lead.length;
  }
  return true;
}

std::string utf8_with_replacements(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  std::string out;
  out.reserve(bytes.size());
  const auto* p = begin;
  const auto* run = begin;  // start of the valid bytes not yet copied
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Lead lead = lead_of(*p);
    const int taken = lead.length == 0 ? 0 : well_formed_prefix(p, end, lead);
    if (taken == lead.length && taken != 0) {
      p += taken;
      continue;
    }
    out.append(bytes.substr(run - begin, p - run));
    out += kReplacement;
    p += taken == 0 ? 1 : taken;
    run = p;
  }
  out.append(bytes.substr(run - begin));
  return out;
}

}  // namespace shell
