/*
 * Checks the CSS builder from the bottom up: first the text of numbers, then of single values,
 * then whole trees of nested blocks rendered to a stylesheet. Expected strings are compared
 * exactly, so rule order, separators and the absence of spare whitespace are all part of what is
 * tested.
 */
#include "design/css.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace design::css;

// Flooring goes toward minus infinity, not toward zero, and starts from the exact binary value. So
// 1e-6, which is 0.1 hundred-thousandths, gives 0, while -1e-6 floors to -1 of them and gives
// -0.00001. The double nearest 0.7 lies slightly below it and loses its last step, yet -0.7 lies
// slightly above its decimal and floors back to -0.7.
TEST(FractionText, FloorsTheExactValueToFiveDecimals) {
  const struct {
    double number;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {80, "80"},
      {0.5, "0.5"},
      {0.7, "0.69999"},  // binary value just below 0.7
      {1.2, "1.19999"},  // 1.2 * 100000 in doubles would round up to 120000
      {0.1, "0.1"},      // binary value just above 0.1
      {2.5, "2.5"},
      {12.34567, "12.34567"},  // binary value just above
      {3.14159, "3.14158"},    // binary value just below
      {0.000019, "0.00001"},
      {1e-6, "0"},
      {5e-324, "0"},  // smallest subnormal
      {-0.5, "-0.5"},
      {-1.2, "-1.2"},  // floor of -119999.99... is -120000
      {-0.7, "-0.7"},
      {-1e-6, "-0.00001"},
      {-5e-324, "-0.00001"},
      {-80, "-80"},
      {4503599627370495.5, "4503599627370495.5"},  // largest magnitude with a fraction
      {1e20, "100000000000000000000"},
      {std::ldexp(1.0, 70), "1180591620717411303424"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fraction_text(c.number), c.text) << "number " << c.number;
  }
}

TEST(CssValue, RendersEachKind) {
  EXPECT_EQ(px(0).text, "0px");
  EXPECT_EQ(px(-3).text, "-3px");
  EXPECT_EQ(percent(49).text, "49%");
  // Percentages and scale factors show the same flooring as fraction_text, hence 0.69999 and
  // 1.19999 here.
  EXPECT_EQ(percent(0.7).text, "0.69999%");
  EXPECT_EQ(scale(1.2, 0.5).text, "scale(1.19999,0.5)");
  EXPECT_EQ(color(design::brown).text, "rgb(165,42,42)");
  EXPECT_EQ(color(design::Color{0, 0, 0}).text, "rgb(0,0,0)");
  EXPECT_EQ(compound({keyword("solid"), px(1), color(design::grey)}).text,
            "solid 1px rgb(200,200,200)");
  // The result is two quote characters, a CSS empty string, and not a value with no text.
  EXPECT_EQ(empty_text().text, "\"\"");
}

TEST(CssRender, SelectorsCombineOuterFirstThenAlternatives) {
  Items tree = {
      block(any_of({class_name("a"), class_name("b")}),
            {
                declare("top", px(1)),
                block(any_of({element("x"), element("y")}),
                      {
                          declare("left", px(2)),
                          block(focus(), {declare("color", color(design::red))}),
                      }),
            }),
  };
  // The outer alternative varies slowest: .a pairs with x and y before .b does. Nested elements
  // join with a space as descendants, while :focus attaches directly to each of the four
  // selectors.
  EXPECT_EQ(render(tree),
            ".a,.b{top:1px}"
            ".a x,.a y,.b x,.b y{left:2px}"
            ".a x:focus,.a y:focus,.b x:focus,.b y:focus{color:rgb(255,0,0)}");
}

TEST(CssRender, BlockDeclarationsGatherAcrossNestedBlocksAndIncludes) {
  // The hover block sits between two declarations on purpose: once included, padding and margin
  // must still land in the including block's own rule, with the hover rule after it.
  Items common = {
      declare("padding", px(1)),
      block(hover(), {declare("width", px(2))}),
      declare("margin", px(3)),
  };
  // Declarations keep their source order across the include, so top, padding, margin and right
  // share one rule although two nested blocks interrupt them.
  Items tree = {
      block(element("outer"),
            {
                block(element("inner"), {declare("height", px(4))}),
                block(element_with_class("p", "k"),
                      {
                          declare("top", px(5)),
                          include(common),
                          block(nth_child("odd"), {declare("left", px(6))}),
                          declare("right", px(7)),
                      }),
            }),
  };
  // "outer" has no declarations and writes no rule; each block's rule precedes its nested ones.
  EXPECT_EQ(render(tree),
            "outer inner{height:4px}"
            "outer p.k{top:5px;padding:1px;margin:3px;right:7px}"
            "outer p.k:hover{width:2px}"
            "outer p.k:nth-child(odd){left:6px}");
}

TEST(CssRender, PrefixedPropertyExpandsInPrefixOrder) {
  Items tree = {
      block(element("a"), {declare_prefixed("transform", scale(2, 2)), declare("top", px(0))})};
  // The unprefixed property comes last because, in CSS, the later of two equivalent declarations
  // wins. The declaration of top follows the whole expansion.
  EXPECT_EQ(render(tree),
            "a{-webkit-transform:scale(2,2);-moz-transform:scale(2,2);-ms-transform:scale(2,2);"
            "-o-transform:scale(2,2);transform:scale(2,2);top:0px}");
}

TEST(CssRender, EmptyTreeIsEmptyText) { EXPECT_EQ(render({}), ""); }

}  // namespace
