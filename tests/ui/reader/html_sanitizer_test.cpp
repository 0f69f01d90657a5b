// The sanitizer: a table of markup and what is left of it, the patterns no
// output may hold, the same text as the slow search-from-the-start procedure
// gives, and bodies that keep forming new tags.
#include "ui/reader/html_sanitizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace corvid {
namespace {

struct Row {
    const char *name;
    std::string in, out;
};

// The table is a function-local static, built on the first call. Outputs are exact, leftovers
// included: in the nested script row the first opening tag pairs with the first closing tag, so
// "c</script>d" stays, as a closing tag alone is not removed.
const std::vector<Row> &rows() {
    static const std::vector<Row> table = {
        {"empty", "", ""},
        {"nothing to remove", "<p class=\"x\">Здравей, <b>свят</b> &amp; more</p>", "<p class=\"x\">Здравей, <b>свят</b> &amp; more</p>"},
        // U+0130 and U+1E9E lower-case to a different number of bytes.
        {"capitals between multi-byte text", "İstanbul ẞ <SCRIPT type=x>alert('ü')</SCRIPT> Ωmega İ",
         "İstanbul ẞ  Ωmega İ"},
        {"no closing tag: only the opening tag goes", "a<script>b c", "ab c"},
        {"opening tag without > runs to the end", "a<script src=x", "a"},
        {"closing tag with a blank is none", "a<script>b</script >c", "ab</script >c"},
        {"pieces around a removed script join and go too", "a<scr<script>x</script>ipt>b", "ab"},
        {"an iframe's removal rejoins a script tag", "a<scr<iframe>q</iframe>ipt>alert(1)</script>b", "ab"},
        {"nested script leaves the outer rest", "<script>a<script>b</script>c</script>d", "c</script>d"},
        {"two in a row", "<script>1</script><script>2</script>x", "x"},
        {"nested in another removed element", "<form action=x><input><script>x</script></form>y", "y"},
        {"every element name", "1<iframe src=a></iframe>2<object>o</object>3<embed src=e>4<form>f</form>5",
         "12345"},
        {"a tag name that begins with a name", "<formula>x</formula>", "x</formula>"},
        {"handler after a blank, double quotes", "<img src=x onerror=\"alert(1)\">", "<img src=x>"},
        {"handler after a blank, single quotes", "<a onclick='go()' href=y>t</a>", "<a href=y>t</a>"},
        {"handler unquoted up to >", "<b onmouseover=go>t</b>", "<b>t</b>"},
        {"handler after /", "<img/onerror=alert(1)>", "<img>"},
        {"handler after a quoted value", "<img src=\"x\"onerror='a'>", "<img src=\"x\">"},
        {"handler with an empty value", "<p onx= class=y>", "<p class=y>"},
        {"handler value without its closing quote", "<p onx=\"abc", "<p"},
        {"two handlers in a row", "<p onA=1 onB=2>", "<p>"},
        {"a blank before = keeps the attribute", "<a onclick =\"x\">t</a>", "<a onclick =\"x\">t</a>"},
        {"\"on\" without a letter after it stays", "<a on=1 on-x=2>", "<a on=1 on-x=2>"},
        {"body text looks like a handler too", "say onx=1 more", "say more"},
        {"script addresses in any letter case", "<a href=\"JaVaScRiPt:alert(1)\">x</a> javascript:",
         "<a href=\"blocked:alert(1)\">x</a> blocked:"},
        {"data-src and inline pictures pass", "<img data-src=\"cid:x\" src=\"data:image/png;base64,AAAA\">",
         "<img data-src=\"cid:x\" src=\"data:image/png;base64,AAAA\">"},
    };
    return table;
}

// `pattern` must already be in lower case, as only the text is folded. The text is taken by value
// because it is changed in place.
bool contains_folded(std::string text, std::string_view pattern) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text.find(pattern) != std::string::npos;
}

// The tag patterns have no ">", so an opening tag cut short is found too. Handlers are not among
// them, since some rows rightly keep text such as "onclick =".
void expect_nothing_active(const std::string &out, const std::string &what) {
    for (const char *p : {"<script", "<iframe", "<object", "<embed", "<form", "javascript:"})
        EXPECT_FALSE(contains_folded(out, p)) << what << " keeps " << p << ": " << out;
}

TEST(SanitizeHtml, Table) {
    for (const auto &r : rows()) {
        const std::string out = sanitize_html(r.in);
        EXPECT_EQ(out, r.out) << r.name;
        expect_nothing_active(out, r.name);
    }
}

// The procedure as first written: search from the start after every cut,
// and look to the end for the closing tag each time.
std::string fold(std::string s) {
    // Only A to Z change, one byte for one byte, so an offset found in the folded copy is valid in
    // the original even after multi-byte characters.
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Serves as the reference for sanitize_html: each round cuts elements, then handlers, until a
// round changes nothing; script addresses are replaced once after that.
std::string slow_sanitize(std::string t) {
    const auto sep = [](char c) {
        // A quote counts as a separator because a handler may follow a quoted value directly, as
        // in src="x"onerror='a'.
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '"' || c == '\'';
    };
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (;;) {
        const std::string before = t;
        // The order of names affects the result. In "a<scr<iframe>ipt>b" the search for script
        // finds nothing, the iframe cut then forms "<script>", and that goes in the next round.
        for (std::string name : {"script", "iframe", "object", "embed", "form"}) {
            for (;;) {
                // Folded again after every cut, because the offsets have moved and the pieces on
                // both sides may have joined into a new tag.
                const std::string low = fold(t);
                // Nothing is asked of the character after the name, so "<formula>" is cut as a
                // form tag.
                const size_t at = low.find("<" + name);
                if (at == std::string::npos) break;
                size_t end;
                const size_t close = low.find("</" + name + ">", at);
                if (close != std::string::npos) {
                    // The 3 covers "</" and ">": for script, 6 + 3 = 9 bytes, the length of
                    // "</script>".
                    end = close + name.size() + 3;
                } else {
                    const size_t gt = t.find('>', at);
                    // Without a closing tag just the opening tag goes, and without a ">"
                    // everything to the end.
                    end = gt == std::string::npos ? t.size() : gt + 1;
                }
                t.erase(at, end - at);
            }
        }
        std::string out;
        size_t k = 0;
        while (k < t.size()) {
            const char c = t[k];
            // The bound on k + 3 guards the read of the letter after "on". In " on=1" that place
            // holds "=", so the attribute stays.
            if (sep(c) && k + 3 < t.size() && fold(t.substr(k + 1, 2)) == "on" && letter(t[k + 3])) {
                size_t q = k + 4;
                while (q < t.size() && (letter(t[q]) || digit(t[q]))) ++q;
                // The "=" must follow the name at once; a blank or hyphen before it leaves the
                // text as it is.
                if (q < t.size() && t[q] == '=') {
                    // A quote here closes the value before the handler and must stay, while a
                    // blank or slash goes with the handler: "<img/onerror=alert(1)>" becomes
                    // "<img>".
                    if (c == '"' || c == '\'') out += c;
                    size_t v = q + 1;
                    if (v < t.size() && (t[v] == '"' || t[v] == '\'')) {
                        // A value whose quote never closes takes the rest of the text with it: `<p
                        // onx="abc` leaves "<p".
                        const size_t m = t.find(t[v], v + 1);
                        k = m == std::string::npos ? t.size() : m + 1;
                    } else {
                        while (v < t.size() && std::string_view("\t\n\f\r >").find(t[v]) == std::string_view::npos) ++v;
                        // The blank or ">" that ended the value is not consumed, so it can be the
                        // separator of the next handler: in "<p onA=1 onB=2>" both go.
                        k = v;
                    }
                    continue;
                }
            }
            out += c;
            ++k;
        }
        t = out;
        if (t == before) break;
    }
    std::string low = fold(t), out;
    size_t from = 0;
    for (size_t at = low.find("javascript:"); at != std::string::npos; at = low.find("javascript:", from)) {
        out += t.substr(from, at - from) + "blocked:";
        // 11 is the length of "javascript:". The search goes on in the folded copy of the old
        // text, so replacements are not searched again.
        from = at + 11;
    }
    return out + t.substr(from);
}

TEST(SanitizeHtml, GivesWhatSearchingFromTheStartGives) {
    // Pieces that make tags, closing tags and handlers meet across every cut.
    const std::vector<std::string> pieces = {"<",      ">",       "/",     "<scr",   "ipt>",     "<script", "</script>",
                                             "<SCRIPT>", "<ifr",  "ame>",  "<iframe>", "</iframe>", "<form", "</form>",
                                             "<ob",    "ject>",   "<embed", "on",     "x",        "=",       "\"",
                                             "'",      " ",       "a",     "ONx=1",  "Ж",        "javascript:", "java"};
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string in;
        // 0 to 23 pieces, so the empty body is tried as well.
        const int n = static_cast<int>(rng() % 24);
        for (int i = 0; i < n; ++i) in += pieces[rng() % pieces.size()];
        ASSERT_EQ(sanitize_html(in), slow_sanitize(in)) << in;
    }
}

// Each two levels need one more round: an iframe's removal forms a script
// tag, whose removal in the next round forms an iframe tag.
std::string layered(int levels) {
    std::string s = "<iframe>";
    // Odd levels wrap in script halves, even ones in iframe halves: layered(2) is
    // "a<ifr<scr<iframe>ipt>ame>b".
    for (int i = 1; i <= levels; ++i) s = i % 2 ? "<scr" + s + "ipt>" : "<ifr" + s + "ame>";
    return "a" + s + "b";
}

TEST(SanitizeHtml, BodiesThatKeepFormingTagsAreShownAsText) {
    // The first round cuts the inner iframe and each later one a script and an iframe, so 20
    // levels are gone after 11 rounds and 40 after 21.
    EXPECT_EQ(sanitize_html(layered(20)), "ab");
    EXPECT_EQ(sanitize_html(layered(20)), slow_sanitize(layered(20)));
    const std::string deep = layered(40);
    EXPECT_NE(slow_sanitize(deep), "");  // it does settle, but only after more rounds than allowed
    std::string escaped;
    // The layers hold no "&" or quotes, so escaping the angle brackets is enough to build the
    // expected text.
    for (char c : deep) escaped += c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;") : std::string(1, c);
    EXPECT_EQ(sanitize_html(deep), escaped);
    // A script address must be gone even from a body that is shown as text.
    expect_nothing_active(sanitize_html(deep + "<a href='javascript:x'>"), "a deep body");
}

TEST(SanitizeHtml, LargeHostileBodiesComeOutWhole) {
    // 2 MB of script tags that never close: every tag goes, the text between stays.
    std::string tags;
    while (tags.size() < 2'000'000) tags += "<script>x";
    // Each piece "<script>x" is 9 bytes and leaves one "x", so the size divided by 9 is the count
    // expected.
    EXPECT_EQ(sanitize_html(tags), std::string(tags.size() / 9, 'x'));
    std::string bare;
    while (bare.size() < 2'000'000) bare += "<script";
    // No ">" occurs anywhere, so the first cut runs to the end and takes all the tags at once.
    EXPECT_EQ(sanitize_html("ok" + bare), "ok");
    // 10,000 layers of a script tag around an iframe: one removal rejoins them all.
    std::string nested = "a";
    for (int i = 0; i < 10'000; ++i) nested += "<scr";
    nested += "<iframe></iframe>";
    for (int i = 0; i < 10'000; ++i) nested += "ipt>";
    // Once the iframe is gone the innermost halves meet as "<script>", and each cut brings the
    // next pair together. The expected text is written out, as slow_sanitize would fold the whole
    // body again for each of the 10,000 cuts.
    EXPECT_EQ(sanitize_html(nested + "b"), "ab");
}

}  // namespace
}  // namespace corvid
