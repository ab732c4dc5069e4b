// Html: a small builder for HTML element trees and their compact rendering into text.
//
// An element has a name, attributes in the order attached, and content (elements, text, or
// raw text). Rendering writes no white space between tags: "<name attr="value">content</name>",
// and a void element as "<name attr="value">" with no end tag and no closing slash. Text and
// attribute values are escaped ("&", "<", ">" in text; "&", '"' in attribute values); raw
// text (the content of "style" and "script") is written verbatim and must not contain the
// element's own end tag. Everything here is a plain value; nothing fails.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace view::html {

struct Attribute {
  std::string name;
  std::string value;
};

struct Text {
  std::string text;
  bool raw;
};

struct Element;
using Node = std::variant<Element, Text>;

struct Element {
  std::string name;
  std::vector<Attribute> attributes;
  std::vector<Node> content;
  bool is_void;  // no content and no end tag
};

Element element(std::string name, std::vector<Attribute> attributes, std::vector<Node> content);
Element void_element(std::string name, std::vector<Attribute> attributes);
Text text(std::string text);
Text raw_text(std::string text);

std::string render(const Element& element);

// "<!DOCTYPE HTML>", one line feed, then the rendered root element.
std::string render_document(const Element& root);

}  // namespace view::html
