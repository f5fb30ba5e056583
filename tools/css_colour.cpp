#include "css_colour.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace css_colour {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string without_comments(std::string_view css) {
  std::string out;
  while (!css.empty()) {
    const auto open = css.find("/*");
    out += css.substr(0, open);
    if (open == std::string_view::npos) break;
    const auto close = css.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    css.remove_prefix(close + 2);
  }
  return out;
}

// The declarations of the first rule "selector { ... }"; a selector list or
// a compound selector that merely contains it does not count.
std::optional<std::string_view> rule_body(std::string_view css, std::string_view selector) {
  for (std::size_t at = css.find(selector); at != std::string_view::npos;
       at = css.find(selector, at + 1)) {
    const bool starts = at == 0 || is_space(css[at - 1]) || css[at - 1] == '}';
    const auto open = css.find_first_not_of(" \t\n\r\f", at + selector.size());
    if (!starts || open == std::string_view::npos || css[open] != '{') continue;
    const auto close = css.find('}', open);
    if (close == std::string_view::npos) return std::nullopt;
    return css.substr(open + 1, close - open - 1);
  }
  return std::nullopt;
}

std::optional<double> number(std::string_view text) {
  double value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

double srgb_channel(double linear) {
  const double encoded =
      linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return std::round(std::clamp(encoded, 0.0, 1.0) * 255);
}

}  // namespace

std::optional<std::string> custom_property(std::string_view css, std::string_view selector,
                                           std::string_view property) {
  const std::string plain = without_comments(css);
  const auto body = rule_body(plain, selector);
  if (!body) return std::nullopt;
  std::string_view rest = *body;
  while (!rest.empty()) {
    const auto end = rest.find(';');
    const std::string_view declaration = rest.substr(0, end);
    const auto colon = declaration.find(':');
    if (colon != std::string_view::npos && trim(declaration.substr(0, colon)) == property) {
      return std::string(trim(declaration.substr(colon + 1)));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<Rgb> oklch_to_srgb(std::string_view value) {
  value = trim(value);
  if (!value.starts_with("oklch(") || !value.ends_with(')')) return std::nullopt;
  std::string_view inner = value.substr(6, value.size() - 7);
  std::vector<std::string_view> parts;
  while (!(inner = trim(inner)).empty()) {
    const auto space = std::find_if(inner.begin(), inner.end(), is_space) - inner.begin();
    parts.push_back(inner.substr(0, space));
    inner.remove_prefix(std::min<std::size_t>(space, inner.size()));
  }
  if (parts.size() != 3) return std::nullopt;
  const bool percent = parts[0].ends_with('%');
  const auto lightness = number(percent ? parts[0].substr(0, parts[0].size() - 1) : parts[0]);
  const auto chroma = number(parts[1]);
  const auto hue = number(parts[2]);
  if (!lightness || !chroma || !hue) return std::nullopt;

  // OKLCH to OKLab to linear sRGB, with the matrices of the Oklab definition.
  const double l_ok = percent ? *lightness / 100 : *lightness;
  const double radians = *hue * std::numbers::pi / 180;
  const double a = *chroma * std::cos(radians);
  const double b = *chroma * std::sin(radians);
  const double l = std::pow(l_ok + 0.3963377774 * a + 0.2158037573 * b, 3);
  const double m = std::pow(l_ok - 0.1055613458 * a - 0.0638541728 * b, 3);
  const double s = std::pow(l_ok - 0.0894841775 * a - 1.2914855480 * b, 3);
  return Rgb{
      static_cast<std::uint8_t>(
          srgb_channel(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
      static_cast<std::uint8_t>(
          srgb_channel(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
      static_cast<std::uint8_t>(
          srgb_channel(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)),
  };
}

}  // namespace css_colour
