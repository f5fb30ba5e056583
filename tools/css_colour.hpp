#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the build reads out of the page's style sheet so that the native
// window can be painted in the page's own colours before the page is drawn.
namespace css_colour {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The value of the custom property (e.g. "--background") declared in the
// rule whose selector is exactly selector (e.g. ".dark"), trimmed; nothing
// when there is no such rule or declaration.
std::optional<std::string> custom_property(std::string_view css, std::string_view selector,
                                           std::string_view property);

// An opaque "oklch(L C H)" colour (lightness as a number or a percentage) in
// 8-bit sRGB, out-of-gamut channels clipped; nothing for any other notation.
std::optional<Rgb> oklch_to_srgb(std::string_view value);

}  // namespace css_colour
