/*
 * Parses release version strings into SemanticVersion, prints them back and orders them.
 * VersionReader walks the text once with a single cursor: three dot-separated numbers, then an
 * optional "-" pre-release and "+" build part, each kept as raw text. Ordering later splits those
 * texts at dots and compares them identifier by identifier, so parsing and ordering share only the
 * stored strings.
 */
#include "shell/services/updater/release_version.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <vector>

namespace shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

std::string describe(char c) {
  // Printable characters are shown quoted and others as hex, so messages stay readable for control
  // bytes.
  if (std::isprint(static_cast<unsigned char>(c))) return std::string("'") + c + "'";
  char text[16];
  std::snprintf(text, sizeof text, "byte 0x%02X", static_cast<unsigned char>(c));
  return text;
}

class VersionReader {
 public:
  explicit VersionReader(std::string_view text) : text_(text) {}

  Result<SemanticVersion> read() {
    SemanticVersion version;
    // Checked first so an empty string gets its own message rather than one about the major
    // number.
    if (text_.empty()) return fail("empty string, expected a semantic version");
    if (auto ok = number("major", version.major); !ok) return ok.error();
    if (auto ok = dot("major", "minor"); !ok) return ok.error();
    if (auto ok = number("minor", version.minor); !ok) return ok.error();
    if (auto ok = dot("minor", "patch"); !ok) return ok.error();
    if (auto ok = number("patch", version.patch); !ok) return ok.error();
    if (at_end()) return version;
    // After patch only "-" or "+" may follow; any other character falls through to the final check
    // and is reported there.
    if (peek() == '-') {
      ++position_;
      auto pre = identifiers("pre-release", true);
      if (!pre) return pre.error();
      version.pre_release = std::move(pre).value();
    }
    // The pre-release scan stops at "+", so "1.0.0-rc.1+b" arrives here with the cursor on "+".
    if (!at_end() && peek() == '+') {
      ++position_;
      auto build = identifiers("build metadata", false);
      if (!build) return build.error();
      version.build = std::move(build).value();
    }
    if (!at_end()) {
      return fail("unexpected character " + describe(peek()) + " after patch version number");
    }
    return version;
  }

 private:
  bool at_end() const { return position_ == text_.size(); }
  char peek() const { return text_[position_]; }

  Result<void> number(const std::string& name, unsigned& into) {
    const std::size_t start = position_;
    while (!at_end() && is_digit(peek())) ++position_;
    const std::string_view digits = text_.substr(start, position_ - start);
    if (digits.empty()) {
      if (at_end())
        return fail("unexpected end of input while parsing " + name + " version number");
      return fail("unexpected character " + describe(peek()) + " while parsing " + name +
                  " version number");
    }
    // A lone "0" passes, but "01" fails.
    if (digits.size() > 1 && digits[0] == '0') {
      return fail("invalid leading zero in " + name + " version number");
    }
    // The digits are non-empty and all decimal, so from_chars can only fail with a value beyond
    // unsigned's range.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), into);
    if (error != std::errc{}) return fail(name + " version number is too large");
    return {};
  }

  Result<void> dot(const std::string& after, const std::string& next) {
    if (at_end()) return fail("unexpected end of input while parsing " + next + " version number");
    if (peek() != '.') {
      return fail("unexpected character " + describe(peek()) + " after " + after +
                  " version number, expected '.'");
    }
    ++position_;
    return {};
  }

  // Dot-separated identifiers up to "+" or the end.
  Result<std::string> identifiers(const std::string& what, bool pre_release) {
    const std::size_t start = position_;
    std::size_t segment = position_;
    for (;; ++position_) {
      // Only a pre-release ends at "+"; in build metadata "+" is not an identifier character and
      // fails below.
      const bool end_of_segment = at_end() || peek() == '.' || (peek() == '+' && pre_release);
      if (end_of_segment) {
        const auto identifier = text_.substr(segment, position_ - segment);
        if (identifier.empty()) return fail("empty identifier segment in " + what);
        const bool numeric = std::all_of(identifier.begin(), identifier.end(), is_digit);
        // Leading zeros are refused only in numeric pre-release identifiers: "rc.01" fails, while
        // build "001" passes.
        if (pre_release && numeric && identifier.size() > 1 && identifier[0] == '0') {
          return fail("invalid leading zero in " + what + " identifier");
        }
        if (at_end() || peek() == '+') break;
        // The next segment starts after the dot, so "1.0.0-" or "rc..1" leave an empty segment and
        // fail.
        segment = position_ + 1;
      } else if (!is_identifier_char(peek())) {
        return fail("unexpected character " + describe(peek()) + " in " + what);
      }
    }
    return std::string(text_.substr(start, position_ - start));
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

std::vector<std::string_view> split_identifiers(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool is_numeric(std::string_view identifier) {
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_digit);
}

// Numbers of any length, leading zeros allowed (build metadata has them):
// by value first, then the one written with fewer zeros first.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
  };
  const auto sa = significant(a), sb = significant(b);
  // More significant digits means larger, so "10" beats "9"; equal values then order by full
  // length, so "7" comes before "007".
  if (auto c = sa.size() <=> sb.size(); c != 0) return c;
  if (auto c = sa <=> sb; c != 0) return c;
  return a.size() <=> b.size();
}

// Identifier by identifier: numeric ones by value and below alphanumeric
// ones, alphanumeric ones in ASCII order; a longer list of equal leading
// identifiers ranks higher.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const auto left = split_identifiers(a), right = split_identifiers(b);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    const bool ln = is_numeric(left[i]), rn = is_numeric(right[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (ln && rn) {
      c = compare_numbers(left[i], right[i]);
    } else if (ln != rn) {
      // A numeric identifier ranks below an alphanumeric one, so "1" comes before "alpha".
      c = ln ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = left[i] <=> right[i];
    }
    if (c != 0) return c;
  }
  // With all shared identifiers equal, the longer list ranks higher, so "alpha" precedes
  // "alpha.1".
  return left.size() <=> right.size();
}

}  // namespace

Result<SemanticVersion> parse_release_version(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return VersionReader(text).read();
}

std::string version_text(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  // Empty parts add no separator: version 1.2.3 with build "b" prints "1.2.3+b".
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without a pre-release ranks above one with it, so 1.0.0-rc.1 comes before 1.0.0.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!a.pre_release.empty()) {
    if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
  }
  if (a.build.empty() != b.build.empty()) {
    // Unlike the pre-release, missing build metadata ranks lower, so 1.0.0 comes before 1.0.0+b.
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (a.build.empty()) return std::strong_ordering::equal;
  return compare_identifiers(a.build, b.build);
}

}  // namespace shell
