// The HTML-to-text renderer: readable plain text from an HTML document or
// fragment, for snippets, the full-text index, plain views and link texts.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// Renders HTML as plain text: scripts, styles and the document head are
// dropped, block elements and <br> start new lines, list items get a "- "
// marker, runs of white space outside <pre> become one blank. Character
// references are decoded by the HTML parser. Invalid UTF-8 becomes U+FFFD.
std::string html_to_text(std::string_view html);

}  // namespace corvid
