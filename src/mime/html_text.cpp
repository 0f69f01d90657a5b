// HTML to plain text through gumbo's HTML5 parse, and the text outline that
// lets link texts be rendered from pieces of a document cheaply.
//
// gumbo's tree building costs time proportional to the square of the element
// nesting depth, so a crafted document of a few hundred kilobytes of unclosed
// elements would take minutes. Documents whose nesting (estimated from their
// tags alone) exceeds kMaxNestingDepth are therefore rendered by a plain tag
// stripper instead, which gives the same words with simpler line breaks.
#include "mime/html_text.h"

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace corvid {
namespace {

constexpr size_t kMaxNestingDepth = 2000;

// Collects text with HTML white-space rules: words separated by one blank,
// explicit line breaks kept (at most one empty line in a row).
class TextBuilder {
public:
    void text(std::string_view s, bool preformatted) {
        size_t pos = 0;
        while (pos < s.size()) {
            const size_t start = pos;
            const char32_t c = utf8_next(s, pos);
            if (preformatted && c == '\n') {
                newline();
                continue;
            }
            if (!preformatted && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
                if (!out_.empty() && !at_line_start()) space_ = true;
                continue;
            }
            flush();
            if (c == 0xFFFD)
                out_ += kReplacementChar;
            else
                out_.append(s.substr(start, pos - start));
        }
    }
    // Ends the current line (a repeated call adds nothing).
    void line_break() {
        if (!out_.empty()) newlines_ = std::max(newlines_, 1);
        space_ = false;
    }
    // One empty line between blocks such as paragraphs.
    void paragraph_break() {
        if (!out_.empty()) newlines_ = 2;
        space_ = false;
    }
    // A hard line break (<br>), kept even when repeated.
    void newline() {
        flush();
        out_.push_back('\n');
        space_ = false;
    }
    void separator() {
        if (!out_.empty() && !at_line_start()) space_ = true;
    }
    std::string take() {
        while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' ')) out_.pop_back();
        const size_t lead = out_.find_first_not_of('\n');
        out_.erase(0, lead == std::string::npos ? out_.size() : lead);
        return std::move(out_);
    }

private:
    bool at_line_start() const { return out_.empty() || out_.back() == '\n' || newlines_ > 0; }
    void flush() {
        if (newlines_ > 0) {
            // Never more than one empty line in a row.
            int have = 0;
            for (auto it = out_.rbegin(); it != out_.rend() && *it == '\n' && have < 2; ++it) ++have;
            for (int i = have; i < newlines_; ++i) out_.push_back('\n');
            newlines_ = 0;
        } else if (space_) {
            out_.push_back(' ');
        }
        space_ = false;
    }
    std::string out_;
    int newlines_ = 0;
    bool space_ = false;
};

bool skipped_tag(GumboTag t) {
    return t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_STYLE || t == GUMBO_TAG_HEAD ||
           t == GUMBO_TAG_TITLE || t == GUMBO_TAG_TEMPLATE || t == GUMBO_TAG_NOSCRIPT;
}

bool paragraph_tag(GumboTag t) {
    return t == GUMBO_TAG_P || t == GUMBO_TAG_H1 || t == GUMBO_TAG_H2 || t == GUMBO_TAG_H3 ||
           t == GUMBO_TAG_H4 || t == GUMBO_TAG_H5 || t == GUMBO_TAG_H6 ||
           t == GUMBO_TAG_BLOCKQUOTE || t == GUMBO_TAG_PRE || t == GUMBO_TAG_TABLE ||
           t == GUMBO_TAG_UL || t == GUMBO_TAG_OL;
}

bool line_tag(GumboTag t) {
    switch (t) {
    case GUMBO_TAG_DIV: case GUMBO_TAG_LI: case GUMBO_TAG_TR: case GUMBO_TAG_DT:
    case GUMBO_TAG_DD: case GUMBO_TAG_DL: case GUMBO_TAG_HR: case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE: case GUMBO_TAG_SECTION: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FORM:
    case GUMBO_TAG_CENTER: case GUMBO_TAG_CAPTION: case GUMBO_TAG_TBODY: case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT: case GUMBO_TAG_MAIN: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_DETAILS:
        return true;
    default:
        return false;
    }
}

void open_element(GumboTag t, TextBuilder &b) {
    if (paragraph_tag(t)) {
        b.paragraph_break();
    } else if (line_tag(t)) {
        b.line_break();
        if (t == GUMBO_TAG_LI) b.text("- ", true);
    } else if (t == GUMBO_TAG_BR) {
        b.newline();
    } else if (t == GUMBO_TAG_TD || t == GUMBO_TAG_TH) {
        b.separator();
    }
}

void close_element(GumboTag t, TextBuilder &b) {
    if (paragraph_tag(t))
        b.paragraph_break();
    else if (line_tag(t))
        b.line_break();
    else if (t == GUMBO_TAG_TD || t == GUMBO_TAG_TH)
        b.separator();
}

std::string render_tree(const GumboNode *root) {
    TextBuilder b;
    struct Frame {
        const GumboNode *node;
        unsigned next;
        bool pre;
    };
    std::vector<Frame> stack;
    stack.push_back({root, 0, false});
    while (!stack.empty()) {
        Frame &f = stack.back();
        const GumboNode *n = f.node;
        if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_DOCUMENT) {
            if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
                n->type == GUMBO_NODE_CDATA)
                b.text(n->v.text.text, f.pre);
            stack.pop_back();
            continue;
        }
        const GumboVector &children =
            n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
        const GumboTag tag = n->type == GUMBO_NODE_ELEMENT ? n->v.element.tag : GUMBO_TAG_UNKNOWN;
        if (f.next == 0 && n->type == GUMBO_NODE_ELEMENT) {
            if (skipped_tag(tag)) {
                stack.pop_back();
                continue;
            }
            open_element(tag, b);
        }
        if (f.next < children.length) {
            const auto *child = static_cast<const GumboNode *>(children.data[f.next++]);
            const bool pre = f.pre || tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_TEXTAREA;
            stack.push_back({child, 0, pre});  // may move f; not used afterwards
            continue;
        }
        if (n->type == GUMBO_NODE_ELEMENT) close_element(tag, b);
        stack.pop_back();
    }
    return b.take();
}

bool tag_name_is(std::string_view name, const char *want) {
    const size_t n = std::strlen(want);
    if (name.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != want[i]) return false;
    }
    return true;
}

// Elements that never hold others or that the HTML parser closes by itself
// when a sibling starts; they do not deepen the tree.
bool flat_element(std::string_view name) {
    static const char *const kFlat[] = {"area", "base", "br", "col", "embed", "hr", "img",
                                        "input", "link", "meta", "param", "source", "track",
                                        "wbr", "p", "li", "dt", "dd", "tr", "td", "th",
                                        "option"};
    for (const char *f : kFlat)
        if (tag_name_is(name, f)) return true;
    return false;
}

// Walks the tags of a document: calls on_tag(name, closing, end_of_tag) for
// each, and on_text for the text between tags.
template <class OnTag, class OnText>
void scan_tags(std::string_view html, OnTag on_tag, OnText on_text) {
    size_t i = 0;
    while (i < html.size()) {
        const size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) {
            on_text(html.substr(i));
            return;
        }
        on_text(html.substr(i, lt - i));
        const size_t gt = html.find('>', lt + 1);
        if (gt == std::string_view::npos) return;
        size_t p = lt + 1;
        const bool closing = p < html.size() && html[p] == '/';
        if (closing) ++p;
        size_t e = p;
        while (e < gt && ((html[e] >= 'a' && html[e] <= 'z') || (html[e] >= 'A' && html[e] <= 'Z') ||
                          (html[e] >= '0' && html[e] <= '9')))
            ++e;
        i = on_tag(html.substr(p, e - p), closing, gt + 1);
    }
}


// The fallback for documents nested too deeply for the tree builder: text
// between tags, with line breaks at block elements; script and style bodies dropped.
std::string strip_tags(std::string_view html) {
    TextBuilder b;
    scan_tags(
        html,
        [&](std::string_view name, bool closing, size_t next) {
            if (!closing && (tag_name_is(name, "script") || tag_name_is(name, "style"))) {
                const std::string end = tag_name_is(name, "script") ? "</script" : "</style";
                // ASCII case-insensitive search for the end tag.
                for (size_t k = next; k + end.size() <= html.size(); ++k) {
                    if (tag_name_is(html.substr(k + 2, end.size() - 2), end.c_str() + 2) &&
                        html[k] == '<' && html[k + 1] == '/')
                        return k;
                }
                return html.size();
            }
            if (tag_name_is(name, "br") || tag_name_is(name, "p") || tag_name_is(name, "div") ||
                tag_name_is(name, "li") || tag_name_is(name, "tr"))
                b.line_break();
            else
                b.separator();
            return next;
        },
        [&](std::string_view text) { b.text(text, false); });
    return b.take();
}

bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where a tag whose name starts at `pos` ends (past its ">", or the end of the
// document), reading attributes as the HTML tokenizer does: a ">" inside a
// quoted value does not end the tag.
size_t tag_end(std::string_view html, size_t pos) {
    const size_t n = html.size();
    size_t j = pos;
    while (j < n && !html_space(html[j]) && html[j] != '/' && html[j] != '>') ++j;
    while (j < n) {
        if (html[j] == '>') return j + 1;
        if (html_space(html[j]) || html[j] == '/') {
            ++j;
            continue;
        }
        ++j;  // an attribute name, whose first character may be "="
        while (j < n && !html_space(html[j]) && html[j] != '/' && html[j] != '>' && html[j] != '=') ++j;
        while (j < n && html_space(html[j])) ++j;
        if (j >= n || html[j] != '=') continue;
        ++j;
        while (j < n && html_space(html[j])) ++j;
        if (j < n && (html[j] == '"' || html[j] == '\'')) {
            const size_t close = html.find(html[j], j + 1);
            j = close == std::string_view::npos ? n : close + 1;
        } else {
            while (j < n && !html_space(html[j]) && html[j] != '>') ++j;
        }
    }
    return n;
}

// Where the end tag "</name" (ASCII case ignored) that closes an element
// starting at `from` begins; the end of the document without one.
size_t end_tag_start(std::string_view html, size_t from, std::string_view name) {
    const std::string want = ascii_lower(name);
    for (size_t k = html.find("</", from); k != std::string_view::npos; k = html.find("</", k + 2)) {
        const size_t after = k + 2 + want.size();
        if (after <= html.size() && tag_name_is(html.substr(k + 2, want.size()), want.c_str()) &&
            (after == html.size() || html_space(html[after]) || html[after] == '/' || html[after] == '>'))
            return k;
    }
    return html.size();
}

}  // namespace

// An end tag closes one open element of its name, and an end tag with no open
// element of that name is ignored, as the HTML parser ignores it (so stray end
// tags cannot hide a deep tree). Elements left open stay counted, which errs
// on the deep side.
size_t estimated_depth(std::string_view html) {
    std::unordered_map<std::string, size_t> open_count;
    size_t depth = 0, deepest = 0;
    scan_tags(
        html,
        [&](std::string_view name, bool closing, size_t next) {
            if (name.empty() || flat_element(name)) return next;
            if (closing) {
                auto it = open_count.find(ascii_lower(name));
                if (it != open_count.end() && it->second > 0) {
                    --it->second;
                    --depth;
                }
            } else if (html[next - 2] != '/') {
                ++open_count[ascii_lower(name)];
                deepest = std::max(deepest, ++depth);
                if (deepest > kMaxNestingDepth) return html.size();  // the answer is known
            }
            return next;
        },
        [](std::string_view) {});
    return deepest;
}

std::string html_text_outline(std::string_view html, std::vector<size_t> &marks) {
    std::string out;
    size_t next_mark = 0;
    auto reach = [&](size_t pos) {
        while (next_mark < marks.size() && marks[next_mark] <= pos) marks[next_mark++] = out.size();
    };
    // A blank or a line break seen since the last text, written only before
    // the next text, so runs of them cost nothing.
    bool space = false, line = false;
    auto emit_text = [&](std::string_view t) {
        if (!out.empty()) out += line ? "<br>" : space ? " " : "";
        line = space = false;
        out.append(t);
    };
    const size_t n = html.size();
    size_t i = 0;
    while (i < n) {
        reach(i);
        const char c = html[i];
        if (html_space(c)) {
            space = true;
            ++i;
            continue;
        }
        if (c != '<') {
            const size_t stop = next_mark < marks.size() ? std::min(marks[next_mark], n) : n;
            size_t j = i;
            while (j < stop && html[j] != '<' && !html_space(html[j])) ++j;
            emit_text(html.substr(i, j - i));
            i = j;
            continue;
        }
        const char d = i + 1 < n ? html[i + 1] : '\0';
        if (ascii_letter(d) || (d == '/' && i + 2 < n && ascii_letter(html[i + 2]))) {
            const bool closing = d == '/';
            const size_t name_start = i + (closing ? 2 : 1);
            size_t name_end = name_start;
            while (name_end < n && !html_space(html[name_end]) && html[name_end] != '/' && html[name_end] != '>')
                ++name_end;
            const std::string_view name = html.substr(name_start, name_end - name_start);
            const GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
            i = tag_end(html, name_end);
            if (!closing && skipped_tag(tag) && tag != GUMBO_TAG_HEAD) {
                // The renderer drops the element's contents; its end tag is read next.
                i = end_tag_start(html, i, name);
            } else if (!closing && tag == GUMBO_TAG_LI) {
                out += "<li>";
                line = space = false;
            } else if (paragraph_tag(tag) || line_tag(tag) || tag == GUMBO_TAG_BR || tag == GUMBO_TAG_TD ||
                       tag == GUMBO_TAG_TH) {
                line = true;
            }
            continue;
        }
        if (d == '!' || d == '?' || d == '/') {
            // A comment, a declaration or another construct without text.
            const bool comment = html.substr(i, 4) == "<!--";
            const size_t end = comment ? html.find("-->", i + 4) : html.find('>', i + 2);
            i = end == std::string_view::npos ? n : end + (comment ? 3 : 1);
            continue;
        }
        emit_text("&lt;");  // a "<" that opens nothing is text
        ++i;
    }
    reach(std::string_view::npos);
    return out;
}

std::string html_to_text(std::string_view html) {
    const std::string valid = sanitize_utf8(html);
    if (estimated_depth(valid) > kMaxNestingDepth) return strip_tags(valid);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // no parse-error records: they are not used
    GumboOutput *output = gumbo_parse_with_options(&options, valid.data(), valid.size());
    if (!output) return strip_tags(valid);
    std::string text = render_tree(output->document);
    gumbo_destroy_output(&options, output);
    return text;
}

namespace {

constexpr size_t kCharsetPrescanBytes = 16384;

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One attribute of a tag from `pos` (just after the tag name or the last
// attribute); false at the tag's end ("> " or the end of the text), with
// `pos` after the ">".
bool next_attribute(std::string_view html, size_t &pos, std::string &name, std::string &value) {
    name.clear();
    value.clear();
    while (pos < html.size() && (is_html_space(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size()) return false;
    if (html[pos] == '>') {
        ++pos;
        return false;
    }
    while (pos < html.size() && html[pos] != '=' && html[pos] != '>' && html[pos] != '/' && !is_html_space(html[pos]))
        name.push_back(lower_ascii(html[pos++]));
    while (pos < html.size() && is_html_space(html[pos])) ++pos;
    if (pos >= html.size() || html[pos] != '=') return true;
    ++pos;
    while (pos < html.size() && is_html_space(html[pos])) ++pos;
    if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const char quote = html[pos++];
        const size_t close = html.find(quote, pos);
        const size_t stop = close == std::string_view::npos ? html.size() : close;
        value.assign(html.substr(pos, stop - pos));
        pos = close == std::string_view::npos ? html.size() : close + 1;
        return true;
    }
    while (pos < html.size() && html[pos] != '>' && !is_html_space(html[pos])) value.push_back(html[pos++]);
    return true;
}

// The charset named by a Content-Type value ("text/html; charset=koi8-r").
std::string charset_of_content(std::string_view content) {
    std::string lower;
    for (char c : content) lower.push_back(lower_ascii(c));
    for (size_t at = lower.find("charset"); at != std::string::npos; at = lower.find("charset", at + 7)) {
        size_t pos = at + 7;
        while (pos < content.size() && is_html_space(content[pos])) ++pos;
        if (pos >= content.size() || content[pos] != '=') continue;
        ++pos;
        while (pos < content.size() && is_html_space(content[pos])) ++pos;
        if (pos < content.size() && (content[pos] == '"' || content[pos] == '\'')) {
            const char quote = content[pos++];
            const size_t close = content.find(quote, pos);
            if (close == std::string_view::npos) return {};
            return std::string(content.substr(pos, close - pos));
        }
        size_t stop = pos;
        while (stop < content.size() && !is_html_space(content[stop]) && content[stop] != ';') ++stop;
        return std::string(content.substr(pos, stop - pos));
    }
    return {};
}

// A declared name as a charset name: trimmed and lower-cased; empty when it
// holds anything but letters, digits and "-_.:" (a converter's options
// after a "/" among them).
std::string charset_name(std::string_view declared) {
    const std::string_view t = trim_ascii(declared);
    if (t.empty() || t.size() > 40) return {};
    std::string out;
    for (char c : t) {
        const char l = lower_ascii(c);
        const bool ok = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '-' || l == '_' || l == '.' || l == ':';
        if (!ok) return {};
        out.push_back(l);
    }
    if (out.starts_with("utf-16")) return "utf-8";
    return out;
}

}  // namespace

std::string html_declared_charset(std::string_view html) {
    html = html.substr(0, std::min(html.size(), kCharsetPrescanBytes));
    size_t pos = 0;
    std::string name, value;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        if (html.substr(pos, 4) == "<!--") {
            const size_t close = html.find("-->", pos + 4);
            if (close == std::string_view::npos) return {};
            pos = close + 3;
            continue;
        }
        ++pos;
        if (pos >= html.size()) return {};
        const char first = lower_ascii(html[pos]);
        if (!(first >= 'a' && first <= 'z')) {
            // An end tag, a declaration or a processing instruction: up to its ">".
            if (html[pos] == '/' || html[pos] == '!' || html[pos] == '?') {
                const size_t close = html.find('>', pos);
                if (close == std::string_view::npos) return {};
                pos = close + 1;
            }
            continue;
        }
        std::string tag;
        while (pos < html.size() && !is_html_space(html[pos]) && html[pos] != '>' && html[pos] != '/')
            tag.push_back(lower_ascii(html[pos++]));
        if (tag == "body") return {};
        std::string charset, http_equiv, content;
        while (next_attribute(html, pos, name, value)) {
            if (tag != "meta") continue;
            if (name == "charset" && charset.empty()) charset = value;
            if (name == "http-equiv" && http_equiv.empty()) http_equiv = value;
            if (name == "content" && content.empty()) content = value;
        }
        if (tag != "meta") continue;
        // A name no charset has is passed over, as a browser passes it over.
        if (std::string named = charset_name(charset); !named.empty()) return named;
        if (charset.empty() && ascii_lower(trim_ascii(http_equiv)) == "content-type") {
            if (std::string named = charset_name(charset_of_content(content)); !named.empty()) return named;
        }
    }
    return {};
}

}  // namespace corvid
