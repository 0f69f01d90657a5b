// Styled compose text to HTML and to plain text.
#include "outgoing/styled_text.h"

namespace corvid {
namespace {

// Length of the style marker at `pos` (3), or 0 when none starts there.
size_t marker_at(std::string_view text, size_t pos, int &which) {
    // `pos` must not be beyond the end, or the unsigned subtraction would wrap. The three markers
    // share their first two bytes, EE 80, and differ in the third.
    if (text.size() - pos < 3 || text[pos] != '\xEE' || text[pos + 1] != '\x80') return 0;
    const auto c = static_cast<unsigned char>(text[pos + 2]);
    if (c < 0x80 || c > 0x82) return 0;
    // 0 is bold, 1 italic and 2 underline, the order in which styled_text_to_html tests them.
    // `which` is left unset when 0 is returned.
    which = c - 0x80;
    return 3;
}

// One pass from left to right: replaced text is not searched again, and `from` must not be empty
// or the loop would not advance.
void replace_all(std::string &s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (true) {
        const size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

void open_tags(std::string &out, const TextStyle &st) {
    if (st.bold) out += "<b>";
    if (st.italic) out += "<i>";
    if (st.underline) out += "<u>";
}

// Reverse order of open_tags, so the elements nest properly.
void close_tags(std::string &out, const TextStyle &st) {
    if (st.underline) out += "</u>";
    if (st.italic) out += "</i>";
    if (st.bold) out += "</b>";
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Appends one segment (text between two markers): escaped, with links.
void append_segment(std::string &out, std::string_view seg) {
    // Escaping comes before the search for links, so an "&" in an address is already "&amp;" when
    // it is put into the attribute.
    const std::string esc = escape_html_text(seg);
    size_t pos = 0;
    // The comparison includes the end: after the last word `pos` becomes size + 1, and an empty
    // segment gets one harmless round.
    while (pos <= esc.size()) {
        size_t end = esc.find(' ', pos);
        if (end == std::string::npos) end = esc.size();
        const std::string_view word = std::string_view(esc).substr(pos, end - pos);
        if (starts_with(word, "http://") || starts_with(word, "https://")) {
            std::string w;
            for (char c : word) {
                // escape_html_text leaves double quotes alone, and here one would end the href
                // value.
                if (c == '"') w += "&quot;";
                else w.push_back(c);
            }
            out += "<a href=\"";
            out += w;
            out += "\">";
            out += w;
            out += "</a>";
        } else {
            out += word;
        }
        if (end < esc.size()) out.push_back(' ');
        pos = end + 1;
    }
}

}  // namespace

std::string escape_html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string strip_style_markers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        int which;
        if (size_t n = marker_at(text, i, which)) {
            i += n;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

std::string styled_text_to_html(std::string_view text, TextStyle &style) {
    std::string out;
    out.reserve(text.size() + 16);
    open_tags(out, style);
    size_t seg_start = 0;
    for (size_t i = 0; i < text.size();) {
        int which;
        const size_t n = marker_at(text, i, which);
        if (!n) {
            ++i;
            continue;
        }
        // Every style change closes all open elements and reopens those still on, so overlapping
        // styles never cross. A marker inside a web address also ends the link there.
        append_segment(out, text.substr(seg_start, i - seg_start));
        close_tags(out, style);
        if (which == 0) style.bold = !style.bold;
        else if (which == 1) style.italic = !style.italic;
        else style.underline = !style.underline;
        open_tags(out, style);
        i += n;
        seg_start = i;
    }
    append_segment(out, text.substr(seg_start));
    // Each line closes its own elements, while `style` keeps the state; the next line's open_tags
    // picks it up again.
    close_tags(out, style);
    // Adjacent markers leave empty elements: bold and italic markers before "x" give
    // "<b></b><b><i>x</i></b>", and this removes the first pair. Tags typed by the user are
    // escaped by now and cannot match.
    replace_all(out, "<b></b>", "");
    replace_all(out, "<i></i>", "");
    replace_all(out, "<u></u>", "");
    return out;
}

}  // namespace corvid
