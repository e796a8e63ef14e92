/*
 * Prints a RapidXML tree as HTML text by walking it recursively, with one tab of indent per level.
 * An element writes its start tag with escaped attributes, then its own text, then its child
 * elements and end tag; void elements stop after the start tag. Everything is appended to one
 * string, so what it held before stays in front.
 */
#include "html5_writer.h"

#include <cstring>

#include <rapidxml/rapidxml.hpp>

namespace video {

namespace {

bool isVoidElement(const char* name) {
  static const char* const VOID_ELEMENTS[] = {"area", "base", "br",   "col",   "embed", "hr",  "img",
                                              "input", "link", "meta", "source", "track", "wbr"};
  for (const char* v : VOID_ELEMENTS) {
    if (std::strcmp(v, name) == 0) return true;
  }
  return false;
}

// Browsers do not decode entities inside these two, so escaping would change the script or style
// sheet itself.
bool isRawTextElement(const char* name) {
  return std::strcmp(name, "script") == 0 || std::strcmp(name, "style") == 0;
}

void appendEscaped(std::string& out, const char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    switch (text[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += text[i];
    }
  }
}

void writeElement(const rapidxml::xml_node<char>& node, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth), '\t');
  out += '<';
  out.append(node.name(), node.name_size());
  for (const rapidxml::xml_attribute<char>* a = node.first_attribute(); a; a = a->next_attribute()) {
    out += ' ';
    out.append(a->name(), a->name_size());
    out += "=\"";
    appendEscaped(out, a->value(), a->value_size());
    out += '"';
  }
  // Names come as pointer and size; the copy gives the strcmp checks a terminated string.
  const std::string name(node.name(), node.name_size());
  if (isVoidElement(name.c_str())) {
    out += " />\n";
    return;
  }
  out += '>';
  if (isRawTextElement(name.c_str())) {
    out.append(node.value(), node.value_size());
  } else {
    appendEscaped(out, node.value(), node.value_size());
  }
  bool children = false;
  for (const rapidxml::xml_node<char>* c = node.first_node(); c; c = c->next_sibling()) {
    // Text children are passed over, since the element's own value was printed above.
    if (c->type() != rapidxml::node_element) continue;
    if (!children) out += '\n';
    children = true;
    writeElement(*c, depth + 1, out);
  }
  // An element without child elements keeps its end tag on the line of its text.
  if (children) out.append(static_cast<size_t>(depth), '\t');
  out += "</";
  out += name;
  out += ">\n";
}

}  // namespace

void writeHtml5(const rapidxml::xml_node<char>& document, std::string& out) {
  out += "<!DOCTYPE html>\n";
  for (const rapidxml::xml_node<char>* c = document.first_node(); c; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element) writeElement(*c, 0, out);
  }
}

}  // namespace video
