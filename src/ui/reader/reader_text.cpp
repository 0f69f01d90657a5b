// The reader's text decisions.
#include "ui/reader/reader_text.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"

namespace corvid {

// Turns header and body text into what the reader draws, with no state and no drawing calls. For
// the body, text_view_lines cuts the text, is_link_line picks the lines worth splitting, and
// link_line_pieces cuts those into plain and clickable pieces. The lines are views into the
// caller's text, which must outlive them, while the pieces own their strings.
std::string header_sender_name(std::string_view from) {
    std::string_view name = from.substr(0, from.find('<'));
    name = trim_unicode(name);
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    return std::string(name);
}

bool authentication_passes(std::string_view authentication) {
    return authentication.find("SPF=pass") != std::string_view::npos &&
           authentication.find("DKIM=pass") != std::string_view::npos;
}

Rgba chip_outline(Rgba base) {
    const auto up = [](uint8_t c) {
        // Capped before the narrowing, as a byte can't hold the larger products: 100 becomes 160,
        // 200 would be 320 and becomes 255.
        return static_cast<uint8_t>(std::min(255.0, std::round(static_cast<double>(c) * 1.6)));
    };
    return {up(base.r), up(base.g), up(base.b), base.a};
}

std::vector<std::string_view> text_view_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // "a\r\n\nb\n" gives "a", "" and "b"; the last line feed leaves start at the size, which ends
    // the loop. An empty text gives no lines.
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        size_t end = lf;
        // The end > start test keeps an empty line from looking at the character before its own
        // start.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

bool is_text_view_address(std::string_view word) {
    return word.starts_with("http://") || word.starts_with("https://") || word.starts_with("www.");
}

bool is_link_line(std::string_view line) {
    // A cheap look first: most lines hold no candidate at all.
    if (line.find("http://") == std::string_view::npos && line.find("https://") == std::string_view::npos &&
        line.find("www.") == std::string_view::npos)
        return false;
    size_t word = 0, pos = 0;
    while (pos < line.size()) {
        const size_t at = pos;
        if (is_unicode_space(utf8_next(line, pos))) {
            if (is_text_view_address(line.substr(word, at - word))) return true;
            word = pos;
        }
    }
    // No white space closes the last word, so it is tested here; after trailing white space it is
    // empty and fails.
    return is_text_view_address(line.substr(word));
}

// Joined in order, the pieces give back the line byte for byte. The text view counts its selection
// offsets by piece sizes, so dropping or altering a character here would shift them.
std::vector<LinkLinePiece> link_line_pieces(std::string_view line) {
    std::vector<LinkLinePiece> pieces;
    const auto plain = [&](std::string_view text) {
        if (!text.empty()) pieces.push_back({std::string(text), {}});
    };
    size_t start = 0;
    bool first = true;
    while (true) {
        const size_t space = line.find(' ', start);
        const std::string_view word = line.substr(start, space == std::string_view::npos ? line.size() - start
                                                                                          : space - start);
        if (!first) plain(" ");
        first = false;
        std::string_view rest = word;
        while (!rest.empty() && std::string_view(".,\"');>").find(rest.back()) != std::string_view::npos)
            rest.remove_suffix(1);
        if (is_text_view_address(rest)) {
            std::string target = rest.starts_with("www.") ? "https://" + std::string(rest) : std::string(rest);
            pieces.push_back({std::string(rest), std::move(target)});
            plain(word.substr(rest.size()));
        } else {
            plain(word);
        }
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return pieces;
}

}  // namespace corvid
