/*
 * Checks the exact strings rendered from small element trees, covering layout and escaping.
 */
#include "view/html.hpp"

#include <gtest/gtest.h>

namespace {

using namespace view::html;

TEST(HtmlRender, WritesTagsAttributesAndVoidElementsCompactly) {
  Element root = element("div", {{"id", "a"}, {"class", "b"}},
                         {
                             void_element("input", {{"type", "text"}}),
                             element("span", {}, {}),
                             text("x"),
                         });
  // The empty span keeps its closing tag, while the void input has none.
  EXPECT_EQ(render(root), "<div id=\"a\" class=\"b\"><input type=\"text\"><span></span>x</div>");
  EXPECT_EQ(render_document(element("html", {}, {})), "<!DOCTYPE HTML>\n<html></html>");
}

TEST(HtmlRender, EscapesTextAndAttributesButNotRawText) {
  Element root = element("p", {{"title", "a\"b&c<d>"}},
                         {
                             text("1 < 2 & \"3\" > 0"),
                             element("style", {}, {raw_text("a{content:\"\"}b>c")}),
                         });
  // Escaping depends on the place: in the attribute the quote and ampersand change but c<d> stays,
  // in text the angle brackets and ampersand change but quotes stay, and the raw style content
  // passes through untouched.
  EXPECT_EQ(render(root),
            "<p title=\"a&quot;b&amp;c<d>\">1 &lt; 2 &amp; \"3\" &gt; 0"
            "<style>a{content:\"\"}b>c</style></p>");
}

}  // namespace
