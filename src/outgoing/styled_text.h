// The compose editor's styled text: bold, italic and underline are marked in
// the text itself by the private-use characters U+E000, U+E001 and U+E002.
// These helpers turn such text into HTML or into plain text.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// The style markers as UTF-8.
inline constexpr std::string_view kBoldMarker = "\xEE\x80\x80";       // U+E000
inline constexpr std::string_view kItalicMarker = "\xEE\x80\x81";     // U+E001
inline constexpr std::string_view kUnderlineMarker = "\xEE\x80\x82";  // U+E002

// The styles in force at a point of the text; carried from line to line.
struct TextStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const TextStyle &) const = default;
};

// The text with "&", "<" and ">" written as "&amp;", "&lt;" and "&gt;".
std::string escape_html_text(std::string_view text);

// The text with every style marker removed; everything else stays in order.
std::string strip_style_markers(std::string_view text);

// One line of styled text as HTML: "&", "<" and ">" escaped, web addresses as
// links, the styles as <b>, <i> and <u> elements. `style` gives the styles on
// at the start and is left as they stand at the end.
std::string styled_text_to_html(std::string_view text, TextStyle &style);

}  // namespace corvid
