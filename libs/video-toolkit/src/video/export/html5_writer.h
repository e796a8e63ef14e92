#pragma once

#include <string>

namespace rapidxml {
template <class Ch>
class xml_node;
}

namespace video {

// Prints a parsed document as HTML5: "<!DOCTYPE html>" first, void elements self-closed, every
// other element with its end tag, text and attribute values escaped except inside script and
// style.
void writeHtml5(const rapidxml::xml_node<char>& document, std::string& out);

}  // namespace video
