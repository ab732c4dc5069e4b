/*
 * Turns a tree of elements into text in one depth-first walk that appends to a single string. The
 * factories set the two flags, is_void and raw, that the walk reads to leave out an end tag or to
 * copy a piece without escaping.
 */
#include "view/html.hpp"

#include <utility>

namespace view::html {

namespace {

// The flag swaps which characters are special: a less-than sign becomes an entity in text and
// stays in an attribute, and a double quote the reverse. The ampersand is replaced in both, so
// "a&b" cannot be read back as the start of an entity.
void append_escaped(std::string& out, const std::string& text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += attribute ? "<" : "&lt;";
        break;
      case '>':
        out += attribute ? ">" : "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

void append_element(std::string& out, const Element& element) {
  out += '<';
  out += element.name;
  for (const Attribute& attribute : element.attributes) {
    out += ' ';
    out += attribute.name;
    out += "=\"";
    append_escaped(out, attribute.value, true);
    out += '"';
  }
  out += '>';
  // Content put into a void element by hand is dropped here.
  if (element.is_void) return;
  for (const Node& node : element.content) {
    if (const auto* child = std::get_if<Element>(&node)) {
      append_element(out, *child);
    } else if (const auto& piece = std::get<Text>(node); piece.raw) {
      out += piece.text;
    } else {
      append_escaped(out, piece.text, false);
    }
  }
  out += "</";
  out += element.name;
  out += '>';
}

}  // namespace

Element element(std::string name, std::vector<Attribute> attributes, std::vector<Node> content) {
  return {std::move(name), std::move(attributes), std::move(content), false};
}

Element void_element(std::string name, std::vector<Attribute> attributes) {
  return {std::move(name), std::move(attributes), {}, true};
}

Text text(std::string text) { return {std::move(text), false}; }
Text raw_text(std::string text) { return {std::move(text), true}; }

std::string render(const Element& element) {
  std::string out;
  append_element(out, element);
  return out;
}

std::string render_document(const Element& root) { return "<!DOCTYPE HTML>\n" + render(root); }

}  // namespace view::html
