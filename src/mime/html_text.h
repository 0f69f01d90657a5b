// The HTML-to-text renderer: readable plain text from an HTML document or
// fragment, for snippets, the full-text index, plain views and link texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// Renders HTML as plain text: scripts, styles and the document head are
// dropped, block elements and <br> start new lines, list items get a "- "
// marker, runs of white space outside <pre> become one blank. Character
// references are decoded by the HTML parser. Invalid UTF-8 becomes U+FFFD.
std::string html_to_text(std::string_view html);

// The text of an HTML document with only the markup that shapes it, so that
// pieces of it render as html_to_text would render them at a cost in
// proportion to their text, however much markup surrounds it: text as
// written, each run of white space as one blank, one "<br>" for each run of
// tags that break lines or separate cells, "<li>" for a list item; every
// other tag (attributes included), comments, and the contents of scripts,
// styles, titles, templates and noscript blocks are left out. Each position
// in `marks` (ascending) becomes the position in the result from which the
// document's text after that position begins.
std::string html_text_outline(std::string_view html, std::vector<size_t> &marks);

// The charset an HTML document declares for itself: the first <meta>
// element of its first 16 KiB, before <body>, that holds a charset
// attribute or an http-equiv="Content-Type" with a charset in its content
// (comments skipped; attribute names and values read as browsers read them
// before parsing). Lower-cased; a UTF-16 name becomes "utf-8" (a document
// that says so in ASCII bytes is not UTF-16). Empty when there is none or
// the name holds a character no charset name has.
std::string html_declared_charset(std::string_view html);

// The deepest element nesting of a document, estimated from its tags alone
// (fast, no parse); past 2,000 it only says "deeper than that".
size_t estimated_depth(std::string_view html);

}  // namespace corvid
