// The page the HTML view shows for a message: escaping, the plain-text body
// as markup, bare addresses turned into links, and the whole document with
// its content policy and theme. Pure text in, text out; no toolkit here, so
// that the tests, the benchmarks and the fuzzers link it alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvid {

// "&", "<", ">" and the double quotation mark as character references (the
// single quotation mark stays): for attribute values and words.
std::string html_escape(std::string_view text);
// "&", "<" and ">" as character references: for element content.
std::string html_escape_text(std::string_view text);

// One word (no white space in it) with a web or e-mail address in it made a
// link: leading quotes and brackets and trailing punctuation stay outside
// the anchor. With `escape` the word is plain text and every piece is
// escaped; without it the word is already HTML text.
std::string linkify_word(std::string_view word, bool escape);

// A plain-text body as markup for the page: one "plain" block, quoted lines
// (first non-blank character ">") grey, addresses linked, everything escaped.
std::string plain_text_body_html(std::string_view text);

// The raw header block the reader puts in front of a body while headers are
// shown: grey pre-formatted text and a rule.
std::string mime_headers_html(std::string_view headers);

// The body markup in its attribute-safe form: runs of text outside tags with
// bare addresses made links (not inside anchors, style sheets, titles or the
// document head), tags copied as they are.
std::string link_bare_addresses(std::string_view body);

// The whole page for the HTML view. `body` is markup this program built (the
// header block, a plain-text body) followed, from `html_start` on, by the
// message's own HTML; only that part goes through the sanitizer. With no
// `html_start` the body holds no message HTML at all. Remote images load
// only when `images` is set; `dark` picks the theme.
std::string build_web_view_page(std::string_view body, bool dark, bool images,
                                std::optional<size_t> html_start = 0);

}  // namespace corvid
