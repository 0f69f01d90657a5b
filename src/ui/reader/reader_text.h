// The reader's text decisions, apart from drawing: the sender name the
// header shows, the authentication line's colour rule, the folder chip's
// outline, and how the text view splits a message's text into lines, finds
// the lines that hold web addresses and cuts such a line into words and links.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/theme.h"

namespace corvid {

// The sender name of the header: the From text before its first "<",
// trimmed, double quotation marks stripped from both ends. Empty when that
// leaves nothing (the caller then falls back to the bare address).
std::string header_sender_name(std::string_view from);
// Whether the authentication summary counts as passing (green): it holds
// both "SPF=pass" and "DKIM=pass", letter case exactly so.
bool authentication_passes(std::string_view authentication);
// The folder chip's outline: each channel of the chip's base colour times
// 1.6, rounded, at most 255.
Rgba chip_outline(Rgba base);

// The text view's lines: split at each line feed, a carriage return right
// before it dropped with it; a line feed at the very end starts no line.
std::vector<std::string_view> text_view_lines(std::string_view text);
// A web address as the text view knows one: it begins with "http://",
// "https://" or "www." (letter case as written).
bool is_text_view_address(std::string_view word);
// Whether one of the line's words (separated by any Unicode white space)
// is a web address.
bool is_link_line(std::string_view line);

// One piece of a link line as the text view draws it: a plain text, or a
// link with the address it opens.
struct LinkLinePiece {
    std::string text;
    std::string target;  // empty for plain text
    bool operator==(const LinkLinePiece &) const = default;
};
// A link line cut at each single space: a blank before every word but the
// first; a word whose rest, after the trailing . , " ' ) ; > are set apart,
// is a web address becomes a link (target with "https://" in front of a
// "www." address) followed by what was set apart; any other word is plain.
// Empty words give no piece.
std::vector<LinkLinePiece> link_line_pieces(std::string_view line);

}  // namespace corvid
