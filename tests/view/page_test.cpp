#include "view/page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "design/global.hpp"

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
  EXPECT_EQ(view::page().size(), 2850u);
}

TEST(Page, ConcurrentFirstReadersGetTheSamePage) {
  // The page is made on first use; requests on other threads may be the first at once.
  std::vector<std::string> seen(8);
  std::latch start(static_cast<std::ptrdiff_t>(seen.size()));
  std::vector<std::thread> readers;
  for (std::string& text : seen) {
    readers.emplace_back([&] {
      start.arrive_and_wait();
      text = view::page();
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (const std::string& text : seen) EXPECT_TRUE(text == seen.front());
  EXPECT_EQ(seen.front().size(), 2850u);
}

TEST(Page, IsAllAscii) {
  const std::string& text = view::page();
  EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

}  // namespace
