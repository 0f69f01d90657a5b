// Small text helpers shared by the message readers, the exporters and server
// discovery: file names safe to create, HTML character references, base
// domains.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// A name usable as a file name on every desktop system: reserved characters
// and control characters become "_", the bidirectional controls (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) are dropped so that
// the name shows in the order it is stored, white space is trimmed from
// both ends, trailing dots are removed, at most 150 characters are kept.
// Never empty ("file" when nothing is left).
std::string safe_file_name(std::string_view name);

// Replaces the HTML character references that occur in mail text (a fixed set
// of names and numeric references) by their characters, in one pass: decoded
// text is never decoded again. Anything that is not a reference stays as written.
std::string decode_html_entities(std::string_view text);

// The last two dot-separated labels of a host ("mail.shop.tld" -> "shop.tld");
// a host of one label is returned unchanged. Letter case is kept.
std::string base_domain(std::string_view host);

}  // namespace corvid
