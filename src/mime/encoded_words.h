// Our own decoding of RFC 2047 encoded words in header values. GMime joins
// adjacent base64 words into one stream and stops at the first word's "="
// padding, losing the rest of a Subject, a display name or a file name, so
// every decoded header text the readers see comes through here instead.
//
// The rules: adjacent encoded words of one charset (separated only by white
// space) are joined as bytes before the charset conversion, so a character
// split across two words survives; each word's padding ends only that word;
// white space between two encoded words is dropped, between an encoded word
// and plain text kept; a word that is not well formed keeps its raw text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// Decodes an unstructured header value (a Subject, a parameter value): line
// breaks removed, blanks and tabs trimmed at both ends, encoded words decoded,
// 8-bit text outside them read by header_text_to_utf8 with the charset the
// message declares (`declared`; empty when it names none). Gives UTF-8.
std::string decode_header_text(std::string_view raw, std::string_view declared = {});

// An address-list header value prepared for GMime's address parser: each run
// of adjacent encoded words in a display name, a quoted string or a comment
// is replaced by a placeholder word, which the parser keeps as it is. The
// names and addresses the parser gives back are then mapped back here.
class MaskedAddressList {
public:
    explicit MaskedAddressList(std::string_view raw);
    // The value to hand to the address parser.
    const std::string &text() const { return text_; }
    // A parsed display name with every placeholder replaced by its decoded text.
    std::string decoded(std::string_view parsed) const;
    // A parsed address with every placeholder put back as written.
    std::string written(std::string_view parsed) const;

private:
    struct Run {
        std::string decoded, written;
    };
    std::string replace(std::string_view parsed, bool decode) const;
    std::string text_, marker_;
    std::vector<Run> runs_;
};

// The value of the first parameter with this name (ASCII case ignored) in a
// Content-Type or Content-Disposition value, unquoted and unfolded, with any
// encoded words left as written. Nullopt when there is none, or when the
// first is in the RFC 2231 form (name*=, name*0*=), which GMime reads well.
std::optional<std::string> raw_parameter(std::string_view header_value, std::string_view name);

}  // namespace corvid
