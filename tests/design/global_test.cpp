/*
 * Pins the generated stylesheet down byte for byte. The rule table is the expected text in pieces;
 * the first test joins each selector and its declarations with braces and walks the stylesheet
 * with a running offset. The other tests read the same text from concurrent calls and check which
 * characters it may contain. An intended change of style therefore has to be made in the table and
 * in both length checks.
 */
#include "design/global.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/concurrent_calls.hpp"

namespace {

// The expected stylesheet, rule by rule: selectors, then declarations.
const std::vector<std::pair<std::string, std::string>> kRules = {
    {"header h1", "font-size:40px;text-align:center;color:rgb(165,42,42);line-height:150px"},
    {"header button.signOut",
     "position:absolute;top:0px;right:10px;margin-top:50px;margin-right:50px;height:50px;"
     "line-height:50px;background-color:rgb(255,255,255);color:rgb(165,42,42);border-width:0px;"
     "font-size:32px"},
    {"header button.signOut:hover",
     "-webkit-transform:scale(1.19999,1.19999);-moz-transform:scale(1.19999,1.19999);"
     "-ms-transform:scale(1.19999,1.19999);-o-transform:scale(1.19999,1.19999);"
     "transform:scale(1.19999,1.19999)"},
    {".payments form.add", "width:80%;margin-left:auto;margin-right:auto;margin-bottom:45px"},
    {".payments form.add:after", "content:\"\";display:table;clear:both"},
    {".payments form.add .name,.payments form.add .cost", "position:relative;width:49%"},
    {".payments form.add .name label,.payments form.add .cost label",
     "display:inline-block;width:25%;padding-right:5%"},
    {".payments form.add .name input,.payments form.add .cost input",
     "height:40px;padding:10px 10px 10px 10px;border-radius:0px 0px 0px 0px;"
     "border:solid 1px rgb(200,200,200)"},
    {".payments form.add .name input:focus,.payments form.add .cost input:focus",
     "border-color:rgb(0,128,0)"},
    {".payments form.add .name", "float:left"},
    {".payments form.add .name input", "width:70%"},
    {".payments form.add .cost", "float:right"},
    {".payments form.add .cost input", "width:45%;margin-right:5%"},
    {".payments form.add .cost button",
     "background-color:rgb(165,42,42);color:rgb(255,255,255);border-width:0px;"
     "border-radius:3px 3px 3px 3px;width:20%;height:40px"},
    {".payments form.add input.error", "border-color:rgb(255,0,0)"},
    {".payments form.add .errorMessage", "position:absolute;color:rgb(255,0,0);top:50px;left:0px"},
    {".payments table", "width:100%;text-align:center;border-spacing:10px"},
    {".payments table th",
     "background-color:rgb(165,42,42);color:rgb(255,255,255);font-size:32px;line-height:70px"},
    {".payments table tr", "font-size:20px;line-height:60px"},
    {".payments table tr:nth-child(odd)", "background-color:rgb(245,245,245)"},
    {".signIn form", "width:500px;margin-top:50px;margin-left:auto;margin-right:auto"},
    {".signIn form input",
     "height:50px;padding:10px 10px 10px 10px;border-radius:0px 0px 0px 0px;"
     "border:solid 1px rgb(200,200,200);display:block;width:100%;margin-bottom:10px"},
    {".signIn form input:focus", "border-color:rgb(0,128,0)"},
    {".signIn form button",
     "background-color:rgb(165,42,42);color:rgb(255,255,255);border-width:0px;"
     "border-radius:3px 3px 3px 3px;display:block;width:100%;height:50px"},
    {".signIn .result", "margin-top:40px;text-align:center"},
    {".signIn .result .success", "color:rgb(0,128,0)"},
    {".signIn .result .error", "color:rgb(255,0,0)"},
};

// The offset moves on only after a rule has matched, so it never passes the end of the text and
// substr() cannot throw. The first rule is 9 + 1 + 71 + 1 = 82 characters long, so the second is
// looked for at offset 82.
TEST(GlobalDesign, IsExactlyTheRuleTable) {
  const std::string& css = design::global_design();
  std::size_t at = 0;
  for (const auto& [selectors, declarations] : kRules) {
    std::string rule = selectors + "{" + declarations + "}";
    // The assertion stops at the first mismatch, because the offsets of all later rules depend on
    // this one having matched.
    ASSERT_EQ(css.substr(at, rule.size()), rule) << "rule at offset " << at;
    at += rule.size();
  }
  // The loop proves only that the rules are a prefix of the stylesheet; this catches anything that
  // follows them.
  EXPECT_EQ(at, css.size()) << "text after the last rule: " << css.substr(at);
  // The fixed length also catches a change made to the table and the stylesheet alike.
  EXPECT_EQ(css.size(), 2453u);
}

TEST(GlobalDesign, ConcurrentFirstReadersGetTheSameText) {
  // The lambda returns by value, so each call hands back its own copy of the text.
  const auto seen = testing_support::concurrent_calls([] { return design::global_design(); });
  for (const std::string& text : seen) EXPECT_EQ(text, seen.front());
  EXPECT_EQ(seen.front().size(), 2453u);
}

// find_first_of() looks for any one of the four characters, so npos means that none occurs. A "<"
// could begin the closing tag and end the style element early.
TEST(GlobalDesign, SafeToEmbedInStyleElement) {
  EXPECT_EQ(design::global_design().find_first_of("\n\t<&"), std::string::npos);
}

}  // namespace
