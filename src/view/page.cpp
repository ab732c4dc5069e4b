/*
 * Builds the page's element tree, renders it to text and keeps that text for later calls.
 */
#include "view/page.hpp"

#include "design/global.hpp"
#include "view/html.hpp"

namespace view {

namespace {

// The element tree is laid out as the page reads.
// clang-format off
std::string render_page() {
  using namespace html;
  Element head = element("head", {}, {
      void_element("meta", {{"charset", "UTF-8"}}),
      element("title", {}, {text("Tabulo")}),
      element("script", {{"src", "javascripts/client.js"}}, {}),
      void_element("link",
                   {{"rel", "stylesheet"}, {"type", "text/css"}, {"href", "css/reset.css"}}),
      void_element("link", {{"rel", "stylesheet"},
                            {"href", "css/font-awesome/css/font-awesome.min.css"}}),
      void_element("link", {{"rel", "icon"}, {"type", "image/png"}, {"href", "images/icon.png"}}),
      element("style", {}, {raw_text(design::global_design())}),
  });
  // The launcher stands in the body without async or defer, so a browser runs client.js from the
  // head first.
  Element body = element("body", {}, {
      element("script", {{"src", "javascripts/elmLauncher.js"}}, {}),
  });
  return render_document(element("html", {}, {std::move(head), std::move(body)}));
}
// clang-format on

}  // namespace

// The static is filled by the first caller while others wait; if rendering threw, it would stay
// unset and the next call would try again.
const std::string& page() {
  static const std::string text = render_page();
  return text;
}

}  // namespace view
