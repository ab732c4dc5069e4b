/*
 * Turns a tree of style items into one string of CSS and builds the values and selector steps that
 * such trees are made of. Rendering walks the tree depth first: the items of a block are sorted
 * into declarations and nested blocks, the block's rule is written, and the nested blocks follow
 * with selectors combined from their own step and the selectors around them. The output is a
 * single string, passed down by reference and only appended to. Numbers become text when a value
 * is built, so rendering itself just joins strings.
 */
#include "design/css.hpp"

#include <charconv>
#include <cmath>
#include <utility>

namespace design::css {

namespace {

constexpr std::uint64_t kDecimals = 100000;  // five decimal places

// The text of a floored magnitude counted in units of 1/kDecimals (its integer part, below
// 2^53, fits in 64 bits).
std::string scaled_text(unsigned __int128 scaled) {
  std::string text = std::to_string(static_cast<std::uint64_t>(scaled / kDecimals));
  auto decimals = static_cast<std::uint64_t>(scaled % kDecimals);
  if (decimals == 0) return text;
  std::string digits = std::to_string(decimals);
  // to_string drops leading zeros, so the remainder is padded back to five digits before trailing
  // zeros go: 1.05 has the remainder 5000, which becomes "05000" and then "05". The remainder is
  // not zero here, so the search for the last other digit succeeds.
  digits.insert(0, 5 - digits.size(), '0');
  digits.erase(digits.find_last_not_of('0') + 1);
  return text + "." + digits;
}

// An integer-valued double in full decimal digits (exact for every such value).
std::string integer_text(double number) {
  // The largest finite double has 309 digits, which fits with a sign. to_chars writes no
  // terminating null, hence the string is built from the two pointers.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 0);
  return std::string(buffer, result.ptr);
}

// Appends the declaration (five of them when prefixed), each after a ";" but the very first.
void append_declaration(std::string& out, const Declaration& declaration, bool& first) {
  // The unprefixed form stands last so that it wins the cascade in a browser that knows several of
  // these forms.
  static constexpr const char* prefixes[] = {"-webkit-", "-moz-", "-ms-", "-o-", ""};
  auto append_one = [&](const char* prefix) {
    if (!first) out += ';';
    first = false;
    out += prefix;
    out += declaration.property;
    out += ':';
    out += declaration.value.text;
  };
  if (!declaration.prefixed) return append_one("");
  for (const char* prefix : prefixes) append_one(prefix);
}

// Sorts a block's items into its own declarations and its nested blocks, looking through
// included lists.
void collect(const Items& items, std::vector<const Declaration*>& declarations,
             std::vector<const Block*>& blocks) {
  // Only pointers into the tree are collected, so the tree must stay alive and unchanged until the
  // caller has written them out.
  for (const Item& item : items) {
    if (const auto* declaration = std::get_if<Declaration>(&item.node)) {
      declarations.push_back(declaration);
    } else if (const auto* nested = std::get_if<Block>(&item.node)) {
      blocks.push_back(nested);
    } else {
      collect(std::get<Include>(item.node).items, declarations, blocks);
    }
  }
}

// Combines every enclosing selector with every alternative of the step. Inside "form.add", the
// alternatives ".name" and ".cost" give "form.add .name" and "form.add .cost"; a refinement is
// joined without the space, as in "tr:nth-child(odd)". With nothing enclosing, the alternatives
// stand as they are.
std::vector<std::string> selectors_of(const Step& step, const std::vector<std::string>& enclosing) {
  if (enclosing.empty()) return step.alternatives;
  const char* joint = step.kind == Step::Kind::descendant ? " " : "";
  std::vector<std::string> selectors;
  for (const std::string& outer : enclosing) {
    for (const std::string& alternative : step.alternatives) {
      selectors.push_back(outer + joint + alternative);
    }
  }
  return selectors;
}

void render_items(const std::vector<std::string>& selectors, const Items& items, std::string& out) {
  std::vector<const Declaration*> declarations;
  std::vector<const Block*> blocks;
  collect(items, declarations, blocks);
  // A block that only groups other blocks writes no rule, yet its selectors still go into those of
  // its nested blocks.
  if (!declarations.empty()) {
    for (std::size_t i = 0; i < selectors.size(); ++i) {
      if (i > 0) out += ',';
      out += selectors[i];
    }
    out += '{';
    bool first = true;
    for (const Declaration* declaration : declarations) {
      append_declaration(out, *declaration, first);
    }
    out += '}';
  }
  for (const Block* nested : blocks) {
    render_items(selectors_of(nested->step, selectors), nested->items, out);
  }
}

Step refinement(std::string text) { return {Step::Kind::refinement, {std::move(text)}}; }

}  // namespace

std::string fraction_text(double number) {
  if (number == 0) return "0";  // also -0.0
  if (number == std::floor(number)) return integer_text(number);

  // number = mantissa * 2^exponent with an integer mantissa below 2^53; a number with a
  // fraction has a negative exponent. floor(|number| * 10^5) is then an exact shift of
  // mantissa * 10^5 (below 2^70), rounded up for negative numbers to floor the signed value.
  int exponent = 0;
  // frexp gives a fraction from 0.5 up to but not including 1, and 53 bits hold a double's whole
  // mantissa, so scaling by 2^53 loses nothing.
  double fraction = std::frexp(std::fabs(number), &exponent);
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  int shift = 53 - exponent;
  unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kDecimals;
  // Shifting a 128-bit value by 128 or more is undefined; the product is below 2^70, so the
  // quotient is zero there anyway.
  unsigned __int128 quotient = shift < 128 ? product >> shift : 0;
  // Tells whether the shift dropped any bits. For 1.2, stored slightly below 1.2, the quotient is
  // 119999 and gives "1.19999"; for -1.2 the dropped bits raise it to 120000, giving "-1.2".
  bool inexact = shift >= 128 || quotient << shift != product;
  if (number > 0) return scaled_text(quotient);
  // Appended: g++ 12 warns falsely (-Wrestrict) on `"-" + text`.
  std::string text = "-";
  text += scaled_text(quotient + (inexact ? 1 : 0));
  return text;
}

Value px(std::int64_t pixels) { return {std::to_string(pixels) + "px"}; }
Value percent(double number) { return {fraction_text(number) + "%"}; }
Value scale(double x, double y) {
  return {"scale(" + fraction_text(x) + "," + fraction_text(y) + ")"};
}
Value color(const Color& color) { return {css_text(color)}; }
Value keyword(std::string word) { return {std::move(word)}; }
Value compound(std::initializer_list<Value> parts) {
  std::string text;
  for (const Value& part : parts) {
    if (!text.empty()) text += ' ';
    text += part.text;
  }
  return {std::move(text)};
}
Value empty_text() { return {"\"\""}; }

Step element(std::string name) { return {Step::Kind::descendant, {std::move(name)}}; }
Step class_name(std::string name) { return {Step::Kind::descendant, {"." + name}}; }
Step element_with_class(std::string element, std::string name) {
  return {Step::Kind::descendant, {element + "." + name}};
}
// Takes over only the alternatives, not the kinds: the group is a descendant step, so a refinement
// passed in would be joined with a space.
Step any_of(std::initializer_list<Step> descendants) {
  Step group{Step::Kind::descendant, {}};
  for (const Step& step : descendants) {
    group.alternatives.insert(group.alternatives.end(), step.alternatives.begin(),
                              step.alternatives.end());
  }
  return group;
}
Step hover() { return refinement(":hover"); }
Step focus() { return refinement(":focus"); }
Step after() { return refinement(":after"); }
Step nth_child(std::string argument) { return refinement(":nth-child(" + argument + ")"); }

Item declare(std::string property, Value value) {
  return {Declaration{std::move(property), std::move(value), false}};
}
Item declare_prefixed(std::string property, Value value) {
  return {Declaration{std::move(property), std::move(value), true}};
}
Item block(Step step, Items items) { return {Block{std::move(step), std::move(items)}}; }
Item include(Items items) { return {Include{std::move(items)}}; }

std::string render(const Items& root) {
  std::string out;
  // The empty selector list marks the root and makes selectors_of() take the top-level steps
  // unchanged.
  render_items({}, root, out);
  return out;
}

}  // namespace design::css
