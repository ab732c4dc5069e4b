// Css: a small builder for style trees and their compact rendering into CSS text.
//
// A stylesheet is a list of items; an item is a declaration, a nested block (a selector step
// with its own items) or an included common list of items. Rendering writes one rule
// "selectors{declarations}" for every block that has declarations, with nothing between rules
// and no ";" before a "}"; a block's nested blocks follow its own rule in item order.
// Values are rendered when they are built. Everything here is a plain value; nothing fails.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "design/color.hpp"

namespace design::css {

// A property value, already in its CSS text form.
struct Value {
  std::string text;
};

Value px(std::int64_t pixels);                       // "12px"; zero is "0px"
Value percent(double number);                        // fraction_text(number) + "%"
Value scale(double x, double y);                     // "scale(x,y)" with fraction_text numbers
Value color(const Color& color);                     // "rgb(r,g,b)"
Value keyword(std::string word);                     // the word as it stands
Value compound(std::initializer_list<Value> parts);  // the parts joined by single spaces
Value empty_text();                                  // two double quotes

// The exact value of a finite double cut to five decimals toward negative infinity, computed
// in integer arithmetic: integer part, then "." and the decimals without trailing zeros only
// when they are not all zero; a negative result is "-" and the form of its magnitude.
// 80 -> "80", 0.5 -> "0.5", 1.2 -> "1.19999", -1.2 -> "-1.2".
std::string fraction_text(double number);

// One step of a block's selector. A descendant step stands for elements below each of the
// enclosing block's selectors (one per alternative); a refinement appends its text to each of
// the enclosing block's selectors.
struct Step {
  enum class Kind { descendant, refinement };
  Kind kind;
  std::vector<std::string> alternatives;
};

Step element(std::string name);                                  // "header"
Step class_name(std::string name);                               // ".payments"
Step element_with_class(std::string element, std::string name);  // "button.signOut"
Step any_of(std::initializer_list<Step> descendants);            // ".name" or ".cost"
Step hover();                                                    // ":hover"
Step focus();                                                    // ":focus"
Step after();                                                    // ":after"
Step nth_child(std::string argument);                            // ":nth-child(odd)"

struct Item;
using Items = std::vector<Item>;

struct Declaration {
  std::string property;
  Value value;
  bool prefixed;  // written five times: "-webkit-", "-moz-", "-ms-", "-o-" and no prefix
};

struct Block {
  Step step;
  Items items;
};

// A common list of items spliced into a block: its declarations join the block's own at the
// point of inclusion, its blocks join the block's nested blocks.
struct Include {
  Items items;
};

struct Item {
  std::variant<Declaration, Block, Include> node;
};

Item declare(std::string property, Value value);
Item declare_prefixed(std::string property, Value value);
Item block(Step step, Items items);
Item include(Items items);

// The compact CSS text of a root list of items (the root has no selector of its own).
std::string render(const Items& root);

}  // namespace design::css
