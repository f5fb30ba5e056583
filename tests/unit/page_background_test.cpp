/*
 * Checks the css_colour helpers and ties them to the page. oklch() values, with lightness as a
 * number or a percentage, become 8-bit sRGB triples. Other notations and malformed oklch are
 * refused. custom_property reads a property only from the rule whose selector is exactly the one
 * asked for. The last test reads --background from the .dark rule of the embedded style sheet and
 * requires its conversion to equal the compiled-in page_background() colour.
 */
#include <gtest/gtest.h>

#include <string>

#include "css_colour.hpp"
#include "program/embedded.hpp"
#include "shell/core/app/page_assets.hpp"

namespace {

using css_colour::custom_property;
using css_colour::oklch_to_srgb;
using css_colour::Rgb;

// The page's palette in the sRGB values of the palette's published swatches.
TEST(PageBackground, OklchColoursBecomeTheirSrgbValues) {
  // Lightness written as 0.141 or 14.1% gives the same colour, and spaces around and inside the
  // parentheses are accepted.
  const struct {
    const char* css;
    Rgb srgb;
  } cases[] = {
      {"oklch(0.141 0.005 285.823)", {0x09, 0x09, 0x0b}},
      {"oklch(14.1% .005 285.823)", {0x09, 0x09, 0x0b}},
      {"oklch(0.274 0.006 286.033)", {0x27, 0x27, 0x2a}},
      {"oklch(0.705 0.015 286.067)", {0x9f, 0x9f, 0xa9}},
      {"oklch(0.704 0.191 22.216)", {0xff, 0x64, 0x67}},
      {"oklch(57.7% 0.245 27.325)", {0xe7, 0x00, 0x0b}},
      {" oklch( 1 0 0 ) ", {0xff, 0xff, 0xff}},
      {"oklch(0 0 0)", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(oklch_to_srgb(c.css), c.srgb) << c.css;
  }
}

TEST(PageBackground, OtherNotationsAreNotRead) {
  // Refused: hex and rgb notation, two components, an alpha part, non-numbers, and a missing
  // closing parenthesis.
  for (const char* css : {"#09090b", "rgb(9 9 11)", "oklch(0.141 0.005)", "oklch(1 0 0 / 10%)",
                          "oklch(a b c)", "oklch(0.1 0.2 3"}) {
    EXPECT_FALSE(oklch_to_srgb(css)) << css;
  }
}

TEST(PageBackground, PropertyComesFromTheRuleOfExactlyThatSelector) {
  // The style sheet has traps. ".dark *" and ".darker" are different selectors, the commented-out
  // rule must not count, other properties share the "--background" prefix, and the spaces around
  // the colon and value must be trimmed.
  const std::string css = R"(
    @custom-variant dark (&:where(.dark, .dark *));
    :root { --background: oklch(1 0 0); --background-strong: red }
    .dark * { --background: blue }
    /* .dark { --background: green } */
    .dark {
      --card-background: yellow;
      --background : oklch(0.141 0.005 285.823) ;
    }
    .darker{--background:pink})";
  EXPECT_EQ(custom_property(css, ".dark", "--background"), "oklch(0.141 0.005 285.823)");
  EXPECT_EQ(custom_property(css, ":root", "--background"), "oklch(1 0 0)");
  EXPECT_EQ(custom_property(css, ".darker", "--background"), "pink");
  // A property absent from the rule, and a selector with no rule, both give no value.
  EXPECT_FALSE(custom_property(css, ".dark", "--foreground"));
  EXPECT_FALSE(custom_property(css, ".light", "--background"));
}

// The colour the window starts in is read from the page's source style sheet;
// the page itself is drawn from the built one. Both must name the same colour.
TEST(PageBackground, CompiledInColourIsTheBuiltPagesBackground) {
  const auto table = connector::generated::page_asset_table();
  std::string css;
  // If several style sheets are embedded, the last one in the table is the one read.
  for (const auto& entry : table.entries) {
    if (entry.key.ends_with(".css")) {
      const auto bytes = *shell::asset_lookup(table, entry.key);
      css.assign(bytes.begin(), bytes.end());
    }
  }
  ASSERT_FALSE(css.empty());
  const auto value = custom_property(css, ".dark", "--background");
  ASSERT_TRUE(value);
  const auto built = oklch_to_srgb(*value);
  ASSERT_TRUE(built) << *value;
  const shell::Colour compiled = connector::generated::page_background();
  // Compared channel by channel with the conversion of the built sheet's value.
  EXPECT_EQ((Rgb{compiled.red, compiled.green, compiled.blue}), *built);
}

}  // namespace
