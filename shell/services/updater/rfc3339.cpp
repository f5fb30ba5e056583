/*
 * Validates that text is an RFC 3339 date-time without keeping the values it reads. DateTimeReader
 * moves one cursor through fixed-width digit fields and separator characters, failing on the first
 * syntax problem. Field ranges are checked only once the whole text has been read.
 */
#include "shell/services/updater/rfc3339.hpp"

namespace shell {
namespace {

class DateTimeReader {
 public:
  explicit DateTimeReader(std::string_view text) : text_(text) {}

  Result<void> read() {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (auto ok = digits(4, year); !ok) return ok;
    if (auto ok = literal("-"); !ok) return ok;
    if (auto ok = digits(2, month); !ok) return ok;
    if (auto ok = literal("-"); !ok) return ok;
    if (auto ok = digits(2, day); !ok) return ok;
    // Either case of T is accepted between date and time, as Z or z is for the zone.
    if (auto ok = literal("Tt"); !ok) return ok;
    if (auto ok = digits(2, hour); !ok) return ok;
    if (auto ok = literal(":"); !ok) return ok;
    if (auto ok = digits(2, minute); !ok) return ok;
    if (auto ok = literal(":"); !ok) return ok;
    if (auto ok = digits(2, second); !ok) return ok;
    if (!at_end() && text_[position_] == '.') {
      ++position_;
      const std::size_t start = position_;
      while (!at_end() && is_digit(text_[position_])) ++position_;
      // A dot needs at least one digit: "00." at the end is too short, while "00.Z" is invalid.
      if (position_ == start) return at_end() ? too_short() : invalid();
    }
    if (at_end()) return too_short();
    const char zone = text_[position_++];
    if (zone == '+' || zone == '-') {
      int offset_hour = 0, offset_minute = 0;
      if (auto ok = digits(2, offset_hour); !ok) return ok;
      if (auto ok = literal(":"); !ok) return ok;
      if (auto ok = digits(2, offset_minute); !ok) return ok;
      // The offset range is checked before trailing input, so "+24:00x" reports out of range.
      if (offset_hour > 23 || offset_minute > 59) return out_of_range();
    } else if (zone != 'Z' && zone != 'z') {
      return invalid();
    }
    if (!at_end()) return fail("trailing input");
    // Month is tested before days_in, so its table is indexed only with 1 to 12; a second of 60
    // allows a leap second.
    if (month < 1 || month > 12 || day < 1 || day > days_in(year, month) || hour > 23 ||
        minute > 59 || second > 60) {
      return out_of_range();
    }
    return {};
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static Error too_short() { return fail("premature end of input"); }
  static Error invalid() { return fail("input contains invalid characters"); }
  static Error out_of_range() { return fail("input is out of range"); }
  static int days_in(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
  }

  bool at_end() const { return position_ >= text_.size(); }

  Result<void> digits(int count, int& into) {
    into = 0;
    for (int i = 0; i < count; ++i, ++position_) {
      if (at_end()) return too_short();
      if (!is_digit(text_[position_])) return invalid();
      into = into * 10 + (text_[position_] - '0');
    }
    return {};
  }

  Result<void> literal(std::string_view accepted) {
    if (at_end()) return too_short();
    if (accepted.find(text_[position_]) == std::string_view::npos) return invalid();
    ++position_;
    return {};
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

// An empty result means the text is valid; otherwise it carries the reader's first message.
Result<void> check_rfc3339(std::string_view text) { return DateTimeReader(text).read(); }

}  // namespace shell
