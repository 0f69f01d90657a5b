// The template slot, filling a template, the signature and the plain-text body.
#include "outgoing/template.h"

#include <mutex>
#include <vector>

#include "base/utf8.h"
#include "mime/text_utils.h"
#include "outgoing/styled_text.h"

namespace corvid {

// Turns compose text into the two bodies of a mail, with the HTML page taken from a template.
// render_html_body gets its template as an argument and looks for {{quote}} in it: if present, the
// body is split into own and quoted text that go to separate places, else all of it becomes the
// content. plain_text_body reads the shared template slot itself, but just to find the signature.
// Both use split_quoted_part, so they agree on where the quoted text begins. Style state runs from
// line to line within one conversion and starts afresh in the next.
const std::string_view kMinimalTemplate =
    "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"></head>\n"
    "<body style=\"margin:0;padding:0\">\n"
    "<div style=\"font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.5;color:#222222\">\n"
    "{{content}}\n</div>\n</body>\n</html>";

namespace {

std::mutex g_template_mutex;
std::string g_template;  // guarded by g_template_mutex

constexpr std::string_view kQuoteDivOpen =
    "<div style=\"color:#666;border-left:3px solid #FF7900;padding-left:8px\">";
// Has to match the comment in the template byte for byte, since it is found by a plain search.
constexpr std::string_view kSignatureMarker = "<!--signature-->";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The text without leading Unicode white space.
std::string_view trim_start(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        size_t next = pos;
        // The decoder moves `next`, not `pos`, so the first character that is no white space stays
        // in the result.
        if (!is_unicode_space(utf8_next(s, next))) break;
        pos = next;
    }
    return s.substr(pos);
}

// The text without trailing Unicode white space.
std::string_view trim_end(std::string_view s) {
    // Scans forwards because UTF-8 is decoded in that direction; `keep` remembers the end of the
    // last character that was no white space.
    size_t pos = 0, keep = 0;
    while (pos < s.size()) {
        const char32_t cp = utf8_next(s, pos);
        if (!is_unicode_space(cp)) keep = pos;
    }
    return s.substr(0, keep);
}

bool is_blank(std::string_view s) { return trim_start(s).empty(); }

// Splits at each LF; a CR before the LF is dropped; a final LF adds no line.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into `text`, which must outlive them. Empty text gives no lines, and a CR is
    // dropped just where an LF follows.
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool has_lf = end != std::string_view::npos;
        if (!has_lf) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (has_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = has_lf ? end + 1 : text.size();
    }
    return lines;
}

// Takes the lines from `from` up to but not including `to`; an empty range gives an empty string.
std::string join_lines(const std::vector<std::string_view> &lines, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (i > from) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (true) {
        const size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

// The result refers either to the constant or to the argument, so the argument must live as long
// as the result is used.
std::string_view template_or_minimal(std::string_view templ) {
    return is_blank(templ) ? kMinimalTemplate : templ;
}

// The first 110 characters of the own text, its white space collapsed.
std::string make_preheader(std::string_view own) {
    const std::string plain = strip_style_markers(own);
    std::string words;
    std::string_view rest = plain;
    while (true) {
        rest = trim_start(rest);
        if (rest.empty()) break;
        // `end` trails `pos` by one character, so the white space that ends a word is not copied
        // with it.
        size_t pos = 0, end = 0;
        while (pos < rest.size()) {
            const char32_t cp = utf8_next(rest, pos);
            if (is_unicode_space(cp)) break;
            end = pos;
        }
        if (!words.empty()) words.push_back(' ');
        words += rest.substr(0, end);
        rest = rest.substr(end);
    }
    // The cut is made on plain text, before render_html_body escapes it, so it cannot fall inside
    // an entity.
    return std::string(utf8_prefix(words, 110));
}

// The quoted part as the rows of one table row for {{quote}}.
std::string quote_rows(std::string_view quoted) {
    if (is_blank(quoted)) return {};
    TextStyle style;
    std::string rows;
    for (std::string_view line : split_lines(quoted)) {
        // The test is made without markers, so a ">" behind a bold marker still counts as a quote.
        // Such a line is then written from the stripped text and leaves `style` as it was, whereas
        // other lines keep their markers.
        const std::string stripped = strip_style_markers(line);
        std::string_view test = trim_start(stripped);
        if (starts_with(test, ">")) {
            test.remove_prefix(1);
            if (starts_with(test, " ")) test.remove_prefix(1);
            rows += "<div style=\"border-left:3px solid #FF6B00;padding-left:10px\">";
            rows += styled_text_to_html(test, style);
            rows += "&nbsp;</div>\n";
        } else {
            rows += "<div>";
            rows += styled_text_to_html(line, style);
            // The non-breaking space gives an empty line its height; an empty div would collapse.
            rows += "&nbsp;</div>\n";
        }
    }
    return "<tr><td style=\"padding-top:18px;border-top:1px solid #2a2a3a;font-family:Arial,sans-serif;"
           "font-size:13px;line-height:1.6;color:#8a8a9e;\">" +
           rows + "</td></tr>";
}

}  // namespace

void set_html_template(std::string_view html) {
    // The copy is made before the lock is taken, and after the swap the old text is freed once the
    // lock is released, so the lock covers the swap alone.
    std::string copy(html);
    std::lock_guard lock(g_template_mutex);
    g_template.swap(copy);
}

std::string html_template() {
    std::lock_guard lock(g_template_mutex);
    // Returns a copy made under the lock; a reference could change while the caller reads it.
    return g_template;
}

std::pair<std::string, std::string> split_quoted_part(std::string_view body) {
    const auto lines = split_lines(body);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string stripped = strip_style_markers(lines[i]);
        const std::string_view test = trim_start(stripped);
        size_t split;
        // Ten hyphens and a blank, as in the line above a forwarded message.
        if (starts_with(test, "---------- ")) {
            split = i;
        } else if (starts_with(test, ">")) {
            split = i;
            if (i > 0 && ends_with(trim_end(strip_style_markers(lines[i - 1])), ":")) split = i - 1;
        } else {
            continue;
        }
        // White space before the quoted part is trimmed, as the callers add their own spacing.
        // Joining also turns CR LF line ends into LF.
        const std::string own = join_lines(lines, 0, split);
        return {std::string(trim_end(own)), join_lines(lines, split, lines.size())};
    }
    return {std::string(trim_end(body)), std::string()};
}

std::string body_text_to_html(std::string_view body) {
    TextStyle style;
    std::string out;
    out.reserve(body.size() + 200);
    for (std::string_view line : split_lines(body)) {
        const std::string html = styled_text_to_html(line, style);
        // Unlike split_quoted_part, this does not skip white space, so an indented ">" is an
        // ordinary line here.
        if (starts_with(strip_style_markers(line), ">")) {
            out += kQuoteDivOpen;
            out += html;
            out += "</div>";
        } else {
            out += html;
            out += "<br>\n";
        }
    }
    return out;
}

std::string insert_into_template(std::string_view templ, std::string_view content) {
    const std::string_view t = template_or_minimal(templ);
    if (t.find("{{content}}") != std::string_view::npos) return replace_all(t, "{{content}}", content);
    // Lowering ASCII letters keeps every byte in its place, so the position found is valid in the
    // original text.
    const size_t at = ascii_lower(t).find("</body>");
    std::string out;
    out.reserve(t.size() + content.size());
    if (at != std::string::npos) {
        out.append(t.substr(0, at));
        out.append(content);
        out.append(t.substr(at));
    } else {
        // Without a placeholder or a closing body tag the content goes at the end, so the text is
        // never lost.
        out.append(t);
        out.append(content);
    }
    return out;
}

std::string render_html_body(std::string_view templ, std::string_view body) {
    const std::string_view t = template_or_minimal(templ);
    if (t.find("{{quote}}") == std::string_view::npos) {
        const std::string page = insert_into_template(t, body_text_to_html(body));
        // The placeholder is emptied so that it does not show up in the mail.
        return replace_all(page, "{{preheader}}", "");
    }
    const auto [own, quoted] = split_quoted_part(body);
    const std::string preheader = make_preheader(own);
    const std::string quote = quote_rows(quoted);
    // {{content}} gets the own text alone; passing the whole body would show the quoted part
    // twice.
    std::string page = insert_into_template(t, body_text_to_html(own));
    page = replace_all(page, "{{quote}}", quote);
    return replace_all(page, "{{preheader}}", escape_html_text(preheader));
}

std::string template_signature_text(std::string_view templ) {
    const size_t marker = templ.find(kSignatureMarker);
    if (marker == std::string_view::npos) return {};
    // The block runs from behind the marker through the first closing p tag, or to the end of the
    // template when there is none.
    std::string_view block = templ.substr(marker + kSignatureMarker.size());
    const size_t end = block.find("</p>");
    if (end != std::string_view::npos) block = block.substr(0, end + 4);
    // Line breaks must become LF before the tags are removed, or the signature would run together
    // into one line.
    std::string text = replace_all(block, "<br>", "\n");
    text = replace_all(text, "<br/>", "\n");
    text = replace_all(text, "<br />", "\n");
    std::string plain;
    plain.reserve(text.size());
    bool in_tag = false;
    for (char c : text) {
        if (in_tag) {
            if (c == '>') in_tag = false;
        } else if (c == '<') {
            in_tag = true;
        } else if (c != '>') {
            plain.push_back(c);
        }
    }
    // Entities are decoded after the tags are gone, so an "&lt;" in the signature stays text and
    // is not taken for a tag.
    const std::string decoded = decode_html_entities(plain);
    std::string out;
    for (std::string_view line : split_lines(decoded)) {
        const std::string_view trimmed = trim_unicode(line);
        // A "<br>" followed by a line end in the source gives two LFs; dropping empty lines turns
        // "<b>Ann</b><br>", LF, "Sales" into "Ann" and "Sales" on adjacent lines.
        if (trimmed.empty()) continue;
        if (!out.empty()) out.push_back('\n');
        out += trimmed;
    }
    return out;
}

std::string plain_text_body(std::string_view body) {
    const std::string t = html_template();
    std::string plain = strip_style_markers(body);
    // Without a signature in the template the body is returned in its own order, white space
    // included.
    if (t.find(kSignatureMarker) == std::string::npos) return plain;
    auto [own, quoted] = split_quoted_part(plain);
    // The signature goes between own and quoted text, with a blank line on each side, in the same
    // place as in the HTML page.
    std::string result = own + "\n\n" + template_signature_text(t);
    if (!quoted.empty()) {
        result += "\n\n";
        result += quoted;
    }
    return result;
}

}  // namespace corvid
