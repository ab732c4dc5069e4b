/*
 * Pins the text of view::page() against a document assembled by hand, then checks that concurrent
 * callers get equal text and that it is pure ASCII.
 */
#include "view/page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "design/global.hpp"
#include "support/concurrent_calls.hpp"

namespace {

TEST(Page, RendersTheExpectedDocument) {
  const std::vector<std::string> fragments = {
      "<!DOCTYPE HTML>\n",
      "<html><head>",
      "<meta charset=\"UTF-8\">",
      "<title>Tabulo</title>",
      "<script src=\"javascripts/client.js\"></script>",
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"css/reset.css\">",
      "<link rel=\"stylesheet\" href=\"css/font-awesome/css/font-awesome.min.css\">",
      "<link rel=\"icon\" type=\"image/png\" href=\"images/icon.png\">",
      "<style>" + design::global_design() + "</style>",
      "</head><body>",
      "<script src=\"javascripts/elmLauncher.js\"></script>",
      "</body></html>",
  };
  std::string expected;
  for (const std::string& fragment : fragments) expected += fragment;
  EXPECT_EQ(view::page(), expected);
  // A change in global_design() also changes the expected text above, so the fixed length is what
  // can reveal it, provided the length differs.
  EXPECT_EQ(view::page().size(), 2850u);
}

TEST(Page, ConcurrentFirstReadersGetTheSamePage) {
  const auto seen = testing_support::concurrent_calls([] { return view::page(); });
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole pages.
  for (const std::string& text : seen) EXPECT_TRUE(text == seen.front());
  EXPECT_EQ(seen.front().size(), 2850u);
}

TEST(Page, IsAllAscii) {
  const std::string& text = view::page();
  // Where char is signed, a byte such as 0xC3 is -61 and would pass as below 0x80 without the
  // cast.
  EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

}  // namespace
