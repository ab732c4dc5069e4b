/*
 * Describes the site's look as a tree of style items and hands out its rendered text. The parts of
 * the page are functions that return item lists, which style_tree() hangs under their selectors;
 * two further lists hold the look shared by inputs and by buttons and are included where it is
 * needed. List order is output order, so where two rules weigh the same, the later one wins in the
 * browser.
 */
#include "design/global.hpp"

#include "design/color.hpp"
#include "design/css.hpp"

namespace design {

namespace {

using namespace css;

// The style tree is laid out as the stylesheet reads, a block per level of nesting.
// clang-format off

constexpr int icon_height = 50;
// Besides the inputs and the button of the add form, this sets the font size of the h1 and the top
// margin of the sign-in result, so a change moves all of them.
constexpr int input_height = 40;

// The focus block travels with the include and attaches to the including block's selectors: in the
// sign-in form it becomes ".signIn form input:focus".
Items input_style() {
  return {
      declare("padding", compound({px(10), px(10), px(10), px(10)})),
      declare("border-radius", compound({px(0), px(0), px(0), px(0)})),
      declare("border", compound({keyword("solid"), px(1), color(grey)})),
      block(focus(), {declare("border-color", color(green))}),
  };
}

// Holds declarations only, so an include puts them straight into the button's own rule, ahead of
// the sizes that both users add after it.
Items button_style() {
  return {
      declare("background-color", color(brown)),
      declare("color", color(white)),
      declare("border-width", px(0)),
      declare("border-radius", compound({px(3), px(3), px(3), px(3)})),
  };
}

Items header() {
  // Height and line height of the sign-out button are equal, which centers its one line of text
  // vertically. The hover scale is rendered as "scale(1.19999,1.19999)", because 1.2 is cut and
  // not rounded.
  return {
      block(element("h1"), {
          declare("font-size", px(input_height)),
          declare("text-align", keyword("center")),
          declare("color", color(brown)),
          declare("line-height", px(150)),
      }),
      block(element_with_class("button", "signOut"), {
          declare("position", keyword("absolute")),
          declare("top", px(0)),
          declare("right", px(10)),
          declare("margin-top", px(icon_height)),
          declare("margin-right", px(icon_height)),
          declare("height", px(icon_height)),
          declare("line-height", px(icon_height)),
          declare("background-color", color(white)),
          declare("color", color(brown)),
          declare("border-width", px(0)),
          declare("font-size", px(icon_font_size)),
          block(hover(), {declare_prefixed("transform", scale(1.2, 1.2))}),
      }),
  };
}

// The two fields float to opposite sides at 49% each, leaving a gap of 2%, and the empty :after
// table with "clear" makes the form enclose them. Widths inside a field add up to 100%: 25 + 5 +
// 70 for the name, and 25 + 5 + 45 + 5 + 20 for the cost, so widening one element means narrowing
// another.
Items add_form() {
  // The input.error block must stay behind the shared field block. Its selector has three classes
  // and two elements, just like ".payments form.add .name input", so only the order lets the red
  // border win. A focused input in such a field still gets the focus color, as :focus weighs one
  // more.
  return {
      declare("width", percent(80)),
      declare("margin-left", keyword("auto")),
      declare("margin-right", keyword("auto")),
      declare("margin-bottom", px(45)),
      block(after(), {
          declare("content", empty_text()),
          declare("display", keyword("table")),
          declare("clear", keyword("both")),
      }),
      block(any_of({class_name("name"), class_name("cost")}), {
          declare("position", keyword("relative")),
          declare("width", percent(49)),
          block(element("label"), {
              declare("display", keyword("inline-block")),
              declare("width", percent(25)),
              declare("padding-right", percent(5)),
          }),
          block(element("input"), {
              declare("height", px(input_height)),
              include(input_style()),
          }),
      }),
      block(class_name("name"), {
          declare("float", keyword("left")),
          block(element("input"), {declare("width", percent(70))}),
      }),
      block(class_name("cost"), {
          declare("float", keyword("right")),
          block(element("input"), {
              declare("width", percent(45)),
              declare("margin-right", percent(5)),
          }),
          block(element("button"), {
              include(button_style()),
              declare("width", percent(20)),
              declare("height", px(input_height)),
          }),
      }),
      block(element_with_class("input", "error"), {declare("border-color", color(red))}),
      block(class_name("errorMessage"), {
          declare("position", keyword("absolute")),
          declare("color", color(red)),
          declare("top", px(icon_height)),
          declare("left", px(0)),
      }),
  };
}

Items payment_table() {
  // The head cells set font size and line height themselves, which beats the 20px and 60px
  // inherited from the row whatever the order of the two blocks.
  return {
      declare("width", percent(100)),
      declare("text-align", keyword("center")),
      declare("border-spacing", px(10)),
      block(element("th"), {
          declare("background-color", color(brown)),
          declare("color", color(white)),
          declare("font-size", px(icon_font_size)),
          declare("line-height", px(70)),
      }),
      block(element("tr"), {
          declare("font-size", px(20)),
          declare("line-height", px(60)),
          block(nth_child("odd"), {declare("background-color", color(light_grey))}),
      }),
  };
}

Items sign_in() {
  // The automatic side margins center the form only because it has a fixed width. The success and
  // error steps are descendants, so they color elements inside the result and not the result
  // element itself.
  return {
      block(element("form"), {
          declare("width", px(500)),
          declare("margin-top", px(icon_height)),
          declare("margin-left", keyword("auto")),
          declare("margin-right", keyword("auto")),
          block(element("input"), {
              declare("height", px(icon_height)),
              include(input_style()),
              declare("display", keyword("block")),
              declare("width", percent(100)),
              declare("margin-bottom", px(10)),
          }),
          block(element("button"), {
              include(button_style()),
              declare("display", keyword("block")),
              declare("width", percent(100)),
              declare("height", px(icon_height)),
          }),
      }),
      block(class_name("result"), {
          declare("margin-top", px(input_height)),
          declare("text-align", keyword("center")),
          block(class_name("success"), {declare("color", color(green))}),
          block(class_name("error"), {declare("color", color(red))}),
      }),
  };
}

Items style_tree() {
  return {
      block(element("header"), header()),
      block(class_name("payments"), {
          block(element_with_class("form", "add"), add_form()),
          block(element("table"), payment_table()),
      }),
      block(class_name("signIn"), sign_in()),
  };
}

// clang-format on

}  // namespace

const std::string& global_design() {
  // The tree is a temporary that is gone once render() returns; only the text is kept.
  static const std::string text = render(style_tree());
  return text;
}

}  // namespace design
