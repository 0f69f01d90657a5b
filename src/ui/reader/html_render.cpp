// The page container over the window's fonts and draw lists, the recorded
// runs and their replay, and picture decoding.
#include "ui/reader/html_render.h"

#include <litehtml.h>
#include <litehtml/el_div.h>
#include <litehtml/el_font.h>
#include <litehtml/el_image.h>
#include <litehtml/el_para.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_tr.h>

#include <glib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_set>

#include "base/text.h"
#include "base/utf8.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"

// stb_image: only the decoders a mail picture needs, no file access.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#else
#pragma GCC diagnostic pop
#endif

namespace corvid {
namespace {

constexpr float kNoClip = std::numeric_limits<float>::max();
const ImVec4 kOpenClip(-kNoClip, -kNoClip, kNoClip, kNoClip);

// A word longer than this many characters is broken into pieces of
// kWordPiece characters, so that a long address wraps instead of widening
// the page (litehtml has no overflow-wrap of its own).
constexpr size_t kLongWord = 30;
constexpr size_t kWordPiece = 8;

// The bands that index runs and boxes: at most this many, none lower than
// kMinBand points, so that a page of any height keeps the index small.
constexpr float kMaxBands = 2048;
constexpr float kMinBand = 64;

Rgba colour_of(const litehtml::web_color &c) { return Rgba{c.red, c.green, c.blue, c.alpha}; }

bool monospace_face(std::string_view faces) {
    std::string lower(faces);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view name : {"monospace", "courier", "consolas", "mono", "menlo", "monaco", "lucida console"})
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

// Whether style sheet text may hold `word` (in lower case): whether it is
// in it in any letter case, also with comments between its letters
// (litehtml takes a sheet's comments out before it reads the rules, so they
// may split a word). Text that only mentions the word counts too: the
// answer may say yes for nothing, never no for a rule. One pass over the
// text, with the partial matches (and the comments they are in) followed
// side by side.
bool css_may_hold(std::string_view text, std::string_view word) {
    constexpr size_t kMax = 8;
    const size_t n = std::min(word.size(), kMax);
    // After k letters: in plain text, just after a '/', in a comment, just after a '*' in it.
    bool plain[kMax] = {}, slash[kMax] = {}, comment[kMax] = {}, star[kMax] = {};
    for (const char raw : text) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        bool p2[kMax] = {}, s2[kMax] = {}, c2[kMax] = {}, t2[kMax] = {};
        plain[0] = true;  // a match may start anywhere
        for (size_t k = 0; k < n; ++k) {
            if (plain[k]) {
                if (c == word[k]) {
                    if (k + 1 == n) return true;
                    p2[k + 1] = true;
                }
                if (c == '/' && k > 0) s2[k] = true;
            }
            if (slash[k] && c == '*') c2[k] = true;
            if (comment[k]) (c == '*' ? t2 : c2)[k] = true;
            if (star[k]) (c == '/' ? p2 : c == '*' ? t2 : c2)[k] = true;
        }
        std::copy(p2, p2 + n, plain), std::copy(s2, s2 + n, slash);
        std::copy(c2, c2 + n, comment), std::copy(t2, t2 + n, star);
    }
    return false;
}

// Whether style sheet text may hold a `:hover` rule.
bool css_may_hover(std::string_view text) { return css_may_hold(text, "hover"); }

// Whether a page may take a style sheet in from outside (`<link>` or `@import`).
bool page_may_import(std::string_view page) {
    if (css_may_hold(page, "@import")) return true;
    for (size_t i = page.find('<'); i != std::string_view::npos; i = page.find('<', i + 1))
        if (page.size() - i >= 5 && g_ascii_strncasecmp(page.data() + i, "<link", 5) == 0) return true;
    return false;
}

ImVec4 intersect(const ImVec4 &a, const ImVec4 &b) {
    return ImVec4(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w));
}

// The rules of the window's own style sheet, by their selectors.
using MasterRules = std::unordered_set<const litehtml::css_selector *>;

// An element whose attributes style it (`<font color>`, `bgcolor`,
// `valign`, `width`, `align`…), kept styled when its styles are worked out
// again. litehtml 0.6 does that when a `:hover` or `:active` rule starts or
// stops matching it or an ancestor: it clears the element's styles and its
// descendants' and applies only the style sheets' rules again, so a
// hovered link would lose the colour of a `<font>` inside it for good, and
// a highlighted row its cells' `bgcolor`. This keeps what the element had
// from the window's rules and its attributes when it was made (those never
// depend on the pointer) and applies the page's rules that match now over
// it, in their order, as litehtml first did.
template <class Base>
class KeepsAttributeStyles final : public Base {
public:
    KeepsAttributeStyles(const std::shared_ptr<litehtml::document> &doc, const MasterRules &master)
        : Base(doc), master_(master) {}
    void parse_attributes() override {
        Base::parse_attributes();
        made_ = this->m_style;  // the window's rules, then the attributes
    }
    void refresh_styles() override {
        Base::refresh_styles();
        this->m_style = made_;
        for (const auto &used : this->m_used_styles)
            if (used->m_used && !master_.contains(used->m_selector.get()))
                this->add_style(used->m_selector->m_style, used->m_selector->m_baseurl);
    }

private:
    const MasterRules &master_;
    litehtml::style made_;
};

// The element litehtml would make for `tag`, kept styled as above when its
// attributes may style it; none for the rest (litehtml makes those).
std::shared_ptr<litehtml::element> element_for(std::string_view tag, const std::shared_ptr<litehtml::document> &doc,
                                               const MasterRules &master) {
    if (tag == "font") return std::make_shared<KeepsAttributeStyles<litehtml::el_font>>(doc, master);
    if (tag == "td" || tag == "th") return std::make_shared<KeepsAttributeStyles<litehtml::el_td>>(doc, master);
    if (tag == "tr") return std::make_shared<KeepsAttributeStyles<litehtml::el_tr>>(doc, master);
    if (tag == "table") return std::make_shared<KeepsAttributeStyles<litehtml::el_table>>(doc, master);
    if (tag == "div") return std::make_shared<KeepsAttributeStyles<litehtml::el_div>>(doc, master);
    if (tag == "p") return std::make_shared<KeepsAttributeStyles<litehtml::el_para>>(doc, master);
    if (tag == "img") return std::make_shared<KeepsAttributeStyles<litehtml::el_image>>(doc, master);
    return nullptr;
}

}  // namespace

// The litehtml container: answers the document's questions about fonts,
// sizes and media, and records what it draws as runs of the document.
class HtmlContainer final : public litehtml::document_container {
public:
    struct Font {
        ImFont *font = nullptr;
        float size = 0;  // the toolkit's size
        bool underline = false, strike = false;
    };

    HtmlContainer(HtmlDocument &doc, const HtmlFonts &fonts, HtmlDocumentHooks hooks)
        : doc_(doc), fonts_(fonts), hooks_(std::move(hooks)) {}

    litehtml::context context;
    int view_width = 0, view_height = 0;

    litehtml::uint_ptr create_font(const litehtml::tchar_t *face, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics *fm) override {
        const bool bold = weight >= 600, slanted = italic == litehtml::fontStyleItalic;
        ImFont *f = monospace_face(face ? face : "") ? fonts_.mono
                    : bold && slanted                 ? fonts_.bold_italic
                    : bold                            ? fonts_.bold
                    : slanted                         ? fonts_.italic
                                                      : fonts_.regular;
        if (!f) f = fonts_.regular;
        Font entry{f, static_cast<float>(std::max(size, 1)) * kCssEmToFontSize,
                   (decoration & litehtml::font_decoration_underline) != 0,
                   (decoration & litehtml::font_decoration_linethrough) != 0};
        if (fm) {
            const float scale = entry.size / f->FontSize;
            fm->ascent = static_cast<int>(std::lround(f->Ascent * scale));
            fm->descent = static_cast<int>(std::lround(-f->Descent * scale));
            fm->height = fm->ascent + fm->descent;
            const ImFontGlyph *x = f->FindGlyphNoFallback('x');
            fm->x_height = x ? static_cast<int>(std::lround((x->Y1 - x->Y0) * scale)) : fm->ascent / 2;
            fm->draw_spaces = true;  // so that copies keep their blanks and underlines run on
        }
        fonts_made_.push_back(entry);
        return static_cast<litehtml::uint_ptr>(fonts_made_.size());
    }
    void delete_font(litehtml::uint_ptr) override {}
    const Font &font(litehtml::uint_ptr h) const {
        static const Font none{};
        return h >= 1 && h <= fonts_made_.size() ? fonts_made_[h - 1] : none;
    }
    int text_width(const litehtml::tchar_t *text, litehtml::uint_ptr h) override {
        const Font &f = font(h);
        if (!f.font || !text) return 0;
        const char *end = text + std::strlen(text);
        if (!need_glyphs(f.font, std::string_view(text, static_cast<size_t>(end - text))))
            doc_.lacks_glyphs_ = true;
        return static_cast<int>(std::ceil(f.font->CalcTextSizeA(f.size, FLT_MAX, 0, text, end).x));
    }
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t *text, litehtml::uint_ptr h, litehtml::web_color colour,
                   const litehtml::position &pos) override {
        const Font &f = font(h);
        if (!f.font || !text || !*text) return;
        HtmlRun r;
        r.kind = HtmlRun::Kind::Text;
        r.min = ImVec2(float(pos.x), float(pos.y));
        r.max = ImVec2(float(pos.x + pos.width), float(pos.y + pos.height));
        r.clip = clip();
        r.colour = colour_of(colour);
        r.font = f.font;
        r.size = f.size;
        r.underline = f.underline;
        r.strike = f.strike;
        doc_.add_text_run(r, text);
    }
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t *get_default_font_name() const override { return "sans-serif"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker &m) override {
        HtmlRun r;
        r.min = ImVec2(float(m.pos.x), float(m.pos.y));
        r.max = ImVec2(float(m.pos.right()), float(m.pos.bottom()));
        r.clip = clip();
        r.colour = colour_of(m.color);
        switch (m.marker_type) {
            case litehtml::list_style_type_circle: r.kind = HtmlRun::Kind::Ring; break;
            case litehtml::list_style_type_square: r.kind = HtmlRun::Kind::Fill; break;
            default: r.kind = HtmlRun::Kind::Disc; break;
        }
        doc_.made_.runs.push_back(std::move(r));
    }
    void load_image(const litehtml::tchar_t *src, const litehtml::tchar_t *, bool) override {
        if (src) picture_index(src);
    }
    void get_image_size(const litehtml::tchar_t *src, const litehtml::tchar_t *, litehtml::size &sz) override {
        sz.width = sz.height = 0;
        if (!src) return;
        if (const auto i = picture_index(src)) {
            std::lock_guard lock(doc_.pictures_mutex_);
            sz.width = doc_.pictures_[*i].width;
            sz.height = doc_.pictures_[*i].height;
        }
    }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint &bg) override {
        if (bg.is_root) {
            // The root's colour fills the whole canvas, as a browser's does.
            if (bg.color.alpha) doc_.made_.canvas = colour_of(bg.color);
        } else if (bg.color.alpha) {
            HtmlRun r;
            r.kind = HtmlRun::Kind::Fill;
            r.min = ImVec2(float(bg.clip_box.x), float(bg.clip_box.y));
            r.max = ImVec2(float(bg.clip_box.right()), float(bg.clip_box.bottom()));
            r.clip = clip();
            r.colour = colour_of(bg.color);
            r.rounding = float(bg.border_radius.top_left_x);
            doc_.made_.runs.push_back(std::move(r));
        }
        if (bg.image.empty()) return;
        const auto i = picture_index(bg.image);
        if (!i || bg.image_size.width <= 0 || bg.image_size.height <= 0) return;
        const ImVec4 box(float(bg.clip_box.x), float(bg.clip_box.y), float(bg.clip_box.right()),
                         float(bg.clip_box.bottom()));
        const float w = float(bg.image_size.width), h = float(bg.image_size.height);
        const bool rx = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
        const bool ry = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
        float x0 = float(bg.position_x), y0 = float(bg.position_y);
        if (rx) x0 -= std::ceil((x0 - box.x) / w) * w;
        if (ry) y0 -= std::ceil((y0 - box.y) / h) * h;
        // Tiles are few in any sensible page; a tiny tile over a large box is capped.
        int tiles = 0;
        for (float y = y0; y < box.w && tiles < 4096; y += h) {
            for (float x = x0; x < box.z && tiles < 4096; x += w, ++tiles) {
                HtmlRun r;
                r.kind = HtmlRun::Kind::Picture;
                r.min = ImVec2(x, y);
                r.max = ImVec2(x + w, y + h);
                r.clip = intersect(clip(), box);
                r.picture = *i;
                doc_.made_.runs.push_back(std::move(r));
                if (!rx) break;
            }
            if (!ry) break;
        }
    }
    void draw_borders(litehtml::uint_ptr, const litehtml::borders &b, const litehtml::position &p, bool) override {
        const auto side = [&](const litehtml::border &s, float x0, float y0, float x1, float y1) {
            if (s.width <= 0 || s.style == litehtml::border_style_none || s.style == litehtml::border_style_hidden ||
                !s.color.alpha)
                return;
            HtmlRun r;
            r.kind = HtmlRun::Kind::Fill;
            r.min = ImVec2(x0, y0);
            r.max = ImVec2(x1, y1);
            r.clip = clip();
            r.colour = colour_of(s.color);
            doc_.made_.runs.push_back(std::move(r));
        };
        const float x = float(p.x), y = float(p.y), r = float(p.right()), btm = float(p.bottom());
        side(b.top, x, y, r, y + float(b.top.width));
        side(b.bottom, x, btm - float(b.bottom.width), r, btm);
        side(b.left, x, y, x + float(b.left.width), btm);
        side(b.right, r - float(b.right.width), y, r, btm);
    }
    void set_caption(const litehtml::tchar_t *) override {}
    void set_base_url(const litehtml::tchar_t *) override {}
    // Style sheets named by <link> load only through the host's remote content.
    void link(const std::shared_ptr<litehtml::document> &, const litehtml::element::ptr &) override {}
    void on_anchor_click(const litehtml::tchar_t *url, const litehtml::element::ptr &) override {
        if (url && hooks_.on_link) hooks_.on_link(url);
    }
    // The cursor comes from the recorded boxes (see HtmlDocument::mouse_over).
    void set_cursor(const litehtml::tchar_t *) override {}
    void transform_text(litehtml::tstring &text, litehtml::text_transform tt) override {
        if (text.empty()) return;
        if (tt == litehtml::text_transform_uppercase || tt == litehtml::text_transform_lowercase) {
            gchar *t = tt == litehtml::text_transform_uppercase ? g_utf8_strup(text.c_str(), -1)
                                                                 : g_utf8_strdown(text.c_str(), -1);
            text = t;
            g_free(t);
        } else if (tt == litehtml::text_transform_capitalize) {
            size_t pos = 0;
            utf8_next(text, pos);
            gchar *first = g_utf8_strup(text.c_str(), static_cast<gssize>(pos));
            text = first + text.substr(pos);
            g_free(first);
        }
    }
    // `<link>` sheets and `@import` come only from the host's remote content.
    // litehtml parses an imported sheet inside the import, so the cap also
    // bounds how deep a sheet that imports itself goes.
    void import_css(litehtml::tstring &text, const litehtml::tstring &url, litehtml::tstring &) override {
        if (!hooks_.style_sheet || sheets_ >= kMaxPageSheets) return;
        ++sheets_;
        if (auto sheet = hooks_.style_sheet(url)) {
            if (css_may_hover(*sheet)) doc_.hover_styles_ = true;
            text = std::move(*sheet);
        }
    }
    void set_clip(const litehtml::position &pos, const litehtml::border_radiuses &, bool valid_x, bool valid_y) override {
        ImVec4 c = clip();
        if (valid_x) c.x = std::max(c.x, float(pos.x)), c.z = std::min(c.z, float(pos.right()));
        if (valid_y) c.y = std::max(c.y, float(pos.y)), c.w = std::min(c.w, float(pos.bottom()));
        clips_.push_back(c);
    }
    void del_clip() override {
        if (!clips_.empty()) clips_.pop_back();
    }
    void get_client_rect(litehtml::position &client) const override {
        client = litehtml::position(0, 0, view_width, view_height);
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t *tag, const litehtml::string_map &,
                                                      const std::shared_ptr<litehtml::document> &doc) override {
        return tag && keep_attribute_styles ? element_for(tag, doc, master_rules_) : nullptr;
    }
    // Whether the page's elements are made to keep their attribute styles:
    // only a page that may have `:hover` rules is ever restyled.
    bool keep_attribute_styles = false;
    // Notes the window's rules once its style sheet is loaded.
    void note_master_rules() {
        for (const auto &rule : context.master_css().selectors()) master_rules_.insert(rule.get());
    }
    void get_media_features(litehtml::media_features &m) const override {
        m.type = litehtml::media_type_screen;
        m.width = m.device_width = view_width;
        m.height = m.device_height = view_height;
        m.color = 8;
        m.color_index = 0;
        m.monochrome = 0;
        m.resolution = 96;
    }
    void get_language(litehtml::tstring &language, litehtml::tstring &culture) const override {
        language = "en";
        culture.clear();
    }
    void split_text(const char *text, const std::function<void(const litehtml::tchar_t *)> &on_word,
                    const std::function<void(const litehtml::tchar_t *)> &on_space) override {
        const auto pieces = [&](const litehtml::tchar_t *word) {
            const std::string_view w(word);
            size_t count = 0;
            for (size_t pos = 0; pos < w.size(); ++count) utf8_next(w, pos);
            if (count <= kLongWord) return on_word(word);
            size_t start = 0, pos = 0, n = 0;
            while (pos < w.size()) {
                utf8_next(w, pos);
                if (++n == kWordPiece || pos == w.size()) {
                    on_word(std::string(w.substr(start, pos - start)).c_str());
                    start = pos;
                    n = 0;
                }
            }
        };
        litehtml::document_container::split_text(text, pieces, on_space);
    }

    void begin_record() {
        clips_.clear();
    }

private:
    ImVec4 clip() const { return clips_.empty() ? kOpenClip : clips_.back(); }
    std::optional<size_t> picture_index(const std::string &src) {
        if (const auto it = picture_by_src_.find(src); it != picture_by_src_.end()) return it->second;
        std::optional<std::string> bytes;
        if (src.size() >= 5 && g_ascii_strncasecmp(src.c_str(), "data:", 5) == 0) {
            bytes = data_address_bytes(src);
        } else if (hooks_.picture_bytes) {
            bytes = hooks_.picture_bytes(src);
        }
        std::optional<size_t> index;
        if (bytes) {
            if (auto p = decode_picture(*bytes)) {
                std::lock_guard lock(doc_.pictures_mutex_);
                doc_.pictures_.push_back(std::move(*p));
                index = doc_.pictures_.size() - 1;
            }
        }
        // A picture asked for again while it is not at hand is asked for again;
        // a decoded or undecodable one is remembered.
        if (index || bytes) picture_by_src_[src] = index;
        return index;
    }

    HtmlDocument &doc_;
    HtmlFonts fonts_;
    HtmlDocumentHooks hooks_;
    std::vector<Font> fonts_made_;
    std::vector<ImVec4> clips_;
    int sheets_ = 0;
    std::map<std::string, std::optional<size_t>, std::less<>> picture_by_src_;
    MasterRules master_rules_;
};

HtmlFonts html_fonts() {
    HtmlFonts f{font_family(FontFamily::Proportional), font_family(FontFamily::Bold), font_family(FontFamily::Italic),
                font_family(FontFamily::BoldItalic), font_family(FontFamily::Monospace)};
    // Outside a frame the toolkit has no current font: the atlas's first stands in.
    ImFont *first = nullptr;
    if (ImGui::GetCurrentContext() && !ImGui::GetIO().Fonts->Fonts.empty()) first = ImGui::GetIO().Fonts->Fonts[0];
    for (ImFont **slot : {&f.regular, &f.bold, &f.italic, &f.bold_italic, &f.mono})
        if (!*slot) *slot = first;
    return f;
}

std::optional<HtmlPicture> decode_picture(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    const auto *data = reinterpret_cast<const stbi_uc *>(bytes.data());
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    // The size is read first, so that a huge picture is never decoded.
    if (!stbi_info_from_memory(data, len, &w, &h, &channels)) return std::nullopt;
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) return std::nullopt;
    stbi_uc *px = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
    if (!px) return std::nullopt;
    HtmlPicture p;
    p.width = w;
    p.height = h;
    p.rgba.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(px);
    return p;
}

std::optional<std::string> data_address_bytes(std::string_view address) {
    if (address.size() < 5 || g_ascii_strncasecmp(address.data(), "data:", 5) != 0) return std::nullopt;
    const size_t comma = address.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string meta(address.substr(5, comma - 5));
    for (char &c : meta) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string payload(address.substr(comma + 1));
    const bool base64 = meta.size() >= 7 && meta.compare(meta.size() - 7, 7, ";base64") == 0;
    GBytes *raw = g_uri_unescape_bytes(payload.c_str(), static_cast<gssize>(payload.size()), nullptr, nullptr);
    if (!raw) return std::nullopt;
    gsize n = 0;
    const auto *p = static_cast<const char *>(g_bytes_get_data(raw, &n));
    std::string bytes(p ? p : "", n);
    g_bytes_unref(raw);
    if (!base64) return bytes;
    std::string clean;
    clean.reserve(bytes.size());
    for (char c : bytes) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') {
            clean += c;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    if (clean.empty()) return std::string();
    gsize out_len = 0;
    guchar *out = g_base64_decode(clean.c_str(), &out_len);
    std::string decoded(reinterpret_cast<const char *>(out), out_len);
    g_free(out);
    return decoded;
}

Result<std::unique_ptr<HtmlDocument>> HtmlDocument::create(std::string_view page, const HtmlFonts &fonts,
                                                           Rgba background, int width, int height,
                                                           HtmlDocumentHooks hooks) {
    if (!fonts.regular) return fail(tr("няма шрифтове", "no fonts"));
    const std::string_view master = html_master_style();
    if (master.empty()) return fail(tr("няма основен стил", "no master style sheet"));
    std::unique_ptr<HtmlDocument> doc(new HtmlDocument());
    doc->glyph_generation_ = atlas_glyph_generation();
    doc->background_ = background;
    doc->textures_ = hooks.textures;
    doc->container_ = std::make_unique<HtmlContainer>(*doc, fonts, std::move(hooks));
    doc->container_->view_width = std::max(width, 1);
    doc->container_->view_height = std::max(height, 1);
    // Room for the runs at once, by a generous guess from the page's size (a
    // large table records about one run per six bytes): growing by doubling
    // would copy them and touch twice their memory. Room never used is
    // never touched.
    doc->made_.runs.reserve(page.size() / 4);
    // The page's own sheets are in its text (a `style` attribute holds no rules).
    doc->hover_styles_ = css_may_hover(master) || css_may_hover(html_late_style()) || css_may_hover(page);
    // A sheet taken in may bring `:hover` rules too (hover_styles_ then turns true as it comes).
    doc->container_->keep_attribute_styles = doc->hover_styles_ || page_may_import(page);
    try {
        doc->container_->context.load_master_stylesheet(std::string(master).c_str());
        doc->container_->note_master_rules();
        // Applied after the page's own styles: what litehtml cannot lay out.
        litehtml::css last;
        last.parse_stylesheet(std::string(html_late_style()).c_str(), nullptr, nullptr, nullptr);
        last.sort_selectors();
        doc->document_ = litehtml::document::createFromUTF8(std::string(page).c_str(), doc->container_.get(),
                                                            &doc->container_->context, &last);
    } catch (const std::exception &e) {
        return fail(std::string(e.what()));
    }
    if (!doc->document_) return fail(tr("страницата не се прочете", "the page could not be read"));
    doc->relayout();
    return doc;
}

HtmlDocument::~HtmlDocument() {
    // The document asks its container to delete its fonts while it goes.
    document_.reset();
    release_textures();
}

void HtmlDocument::release_textures() {
    std::lock_guard lock(pictures_mutex_);
    if (textures_)
        for (HtmlPicture &p : pictures_)
            if (p.texture) textures_->release(std::exchange(p.texture, nullptr));
    textures_ = nullptr;
}

void HtmlDocument::relayout() {
    record_again();
    show_recorded();
}

void HtmlDocument::record_again() {
    // Room for as many runs as the last recording had (the first has its guess from the page's size).
    made_.runs.reserve(shown_.runs.size());
    document_->render(container_->view_width);
    made_.laid_out_width = container_->view_width;
    record();
}

void HtmlDocument::show_recorded() {
    shown_ = std::move(made_);
    made_ = Recording();
    // What the pointer is over in the new layout.
    over_.reset();
    over_element_.reset();
    if (pointer_) {
        if (const HitBox *b = box_at(*pointer_)) over_ = b->target, over_element_ = b->element;
    }
}

void HtmlDocument::add_text_run(HtmlRun r, std::string_view text) {
    Recording &m = made_;
    if (m.last_text_run) {
        const HtmlRun &prev = m.runs[m.last_text_run - 1];
        const float mid = (r.min.y + r.max.y) / 2, prev_mid = (prev.min.y + prev.max.y) / 2;
        const bool same_line = (mid >= prev.min.y && mid < prev.max.y) || (prev_mid >= r.min.y && prev_mid < r.max.y);
        if (!same_line) {
            m.text += '\n';
            // A line left empty (two line breaks) stays in the copy.
            if (r.min.y - prev.max.y >= 0.9f * (prev.max.y - prev.min.y)) m.text += '\n';
        } else if (r.min.x > prev.max.x + 1.5f && m.text[prev.text_at + prev.text_size - 1] != ' ' &&
                   text.front() != ' ') {
            m.text += '\t';  // the next cell of a table row
        }
    }
    r.text_at = m.text.size();
    r.text_size = text.size();
    m.text += text;
    m.runs.push_back(r);
    m.last_text_run = m.runs.size();
}

void HtmlDocument::record() {
    Recording &m = made_;
    m.runs.clear();
    m.text.clear();
    m.last_text_run = 0;
    m.canvas = background_;
    container_->begin_record();
    document_->draw(0, 0, 0, nullptr);
    // Wider than laid out only as far as something is drawn there: blanks
    // kept at the end of a wrapped line (white-space: pre-wrap, as in a
    // plain-text message) reach past the line's end in litehtml, where a
    // browser lets them hang, and must not make the page scroll sideways.
    float drawn_right = 0;
    for (const HtmlRun &r : m.runs) {
        if (r.kind == HtmlRun::Kind::Text &&
            std::string_view(m.text).substr(r.text_at, r.text_size).find_first_not_of(" \t") == std::string_view::npos)
            continue;
        drawn_right = std::max(drawn_right, std::min(r.max.x, r.clip.z));
    }
    m.width = std::max(m.laid_out_width, std::min(document_->width(), static_cast<int>(std::ceil(drawn_right))));
    m.height = document_->height();
    float bottom = float(document_->height());
    for (const HtmlRun &r : m.runs) bottom = std::max(bottom, r.max.y);
    m.run_bands.build(bottom, m.runs.size(), [&m](size_t i) { return std::pair(m.runs[i].min.y, m.runs[i].max.y); });
    record_hit_boxes();
    ++recordings_;
}

void HtmlDocument::Bands::build(float page_height, size_t count,
                                const std::function<std::pair<float, float>(size_t)> &extent) {
    const float h = std::max(page_height, 1.f);
    height = std::max(kMinBand, std::ceil(h / kMaxBands));
    lists.assign(static_cast<size_t>(std::ceil(h / height)) + 1, {});
    for (size_t i = 0; i < count; ++i) {
        const auto [y0, y1] = extent(i);
        const size_t last = band_of(std::max(y0, y1));
        for (size_t b = band_of(std::min(y0, y1)); b <= last; ++b) lists[b].push_back(static_cast<uint32_t>(i));
    }
}

size_t HtmlDocument::Bands::band_of(float y) const {
    if (!(y > 0)) return 0;  // above the page (or no number): the first band
    return std::min(lists.size() - 1, static_cast<size_t>(y / height));
}

// The boxes litehtml's own hit test looks at, collected once per layout:
// every visible element but text (which its parent's boxes cover), blocks
// by their border box, inline elements and table rows by their line boxes,
// all clipped by the content box of an ancestor that hides its overflow.
// litehtml prefers positioned elements, then inline ones, then floats, then
// blocks, and among those the later and deeper; the boxes are kept in that
// order, so that the last one holding a point is the element it would find.
void HtmlDocument::record_hit_boxes() {
    Recording &m = made_;
    m.hit_boxes.clear();
    m.hit_targets.clear();
    struct Found {
        int rank;
        HitBox box;
    };
    struct Clip {
        int x0, y0, x1, y1;
    };
    struct Walk {
        std::vector<HitTarget> &targets;
        std::vector<Found> &found;
        uint32_t elements = 0;
        void add(int rank, Clip b, const Clip &clip, uint32_t target) {
            b.x0 = std::max(b.x0, clip.x0), b.y0 = std::max(b.y0, clip.y0);
            b.x1 = std::min(b.x1, clip.x1), b.y1 = std::min(b.y1, clip.y1);
            if (b.x0 <= b.x1 && b.y0 <= b.y1)
                found.push_back({rank, HitBox{b.x0, b.y0, b.x1, b.y1, target, elements}});
        }
        // `ox`, `oy`: where the element's parent's coordinates start on the page.
        void element(const litehtml::element::ptr &el, int ox, int oy, const Clip &clip, uint32_t parent_target,
                     bool positioned) {
            const litehtml::style_display display = el->get_display();
            if (!el->is_visible() || display == litehtml::display_inline_text) return;
            ++elements;
            uint32_t target = parent_target;
            const char *tag = el->get_tagName();
            const char *href = tag && g_ascii_strcasecmp(tag, "a") == 0 ? el->get_attr("href") : nullptr;
            const char *title = el->get_attr("title");
            const char *cursor = el->get_cursor();
            const std::string_view shape = cursor ? cursor : "auto";
            if (href || title || shape != targets[parent_target].cursor) {
                HitTarget t = targets[parent_target];
                t.cursor = shape;
                if (href) t.link = href;
                if (title) t.title = title;
                targets.push_back(std::move(t));
                target = static_cast<uint32_t>(targets.size() - 1);
            }
            positioned = positioned || el->is_positioned();
            const int rank = (positioned ? 3 : 0) + (el->is_inline_box() ? 2 : el->get_float() != litehtml::float_none ? 1 : 0);
            litehtml::position &pos = el->get_position();
            if (display == litehtml::display_inline || display == litehtml::display_table_row) {
                litehtml::position::vector boxes;
                el->get_inline_boxes(boxes);
                for (const litehtml::position &b : boxes)
                    add(rank, {ox + b.left(), oy + b.top(), ox + b.right(), oy + b.bottom()}, clip, target);
            } else {
                add(rank,
                    {ox + pos.left() - el->padding_left() - el->border_left(),
                     oy + pos.top() - el->padding_top() - el->border_top(),
                     ox + pos.right() + el->padding_right() + el->border_right(),
                     oy + pos.bottom() + el->padding_bottom() + el->border_bottom()},
                    clip, target);
            }
            const int cx = ox + pos.x, cy = oy + pos.y;
            Clip inner = clip;
            if (el->get_overflow() > litehtml::overflow_visible) {
                inner.x0 = std::max(inner.x0, cx), inner.y0 = std::max(inner.y0, cy);
                inner.x1 = std::min(inner.x1, cx + pos.width), inner.y1 = std::min(inner.y1, cy + pos.height);
            }
            const size_t n = el->get_children_count();
            for (size_t i = 0; i < n; ++i)
                if (const litehtml::element::ptr child = el->get_child(static_cast<int>(i)))
                    element(child, cx, cy, inner, target, positioned);
        }
    };
    m.hit_targets.push_back(HitTarget{"auto", std::nullopt, std::nullopt});
    std::vector<Found> found;
    Walk walk{m.hit_targets, found, 0};
    constexpr int kOpen = std::numeric_limits<int>::max() / 2;
    if (const litehtml::element::ptr root = document_->root()) walk.element(root, 0, 0, {-kOpen, -kOpen, kOpen, kOpen}, 0, false);
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.rank < b.rank; });
    m.hit_boxes.reserve(found.size());
    float bottom = float(document_->height());
    for (const Found &f : found) {
        m.hit_boxes.push_back(f.box);
        bottom = std::max(bottom, float(f.box.y1));
    }
    m.hit_bands.build(bottom, m.hit_boxes.size(),
                      [&m](size_t i) { return std::pair(float(m.hit_boxes[i].y0), float(m.hit_boxes[i].y1)); });
}

const HtmlDocument::HitBox *HtmlDocument::box_at(ImVec2 at) const {
    const int x = int(std::floor(at.x)), y = int(std::floor(at.y));
    if (shown_.hit_bands.lists.empty()) return nullptr;
    const auto &list = shown_.hit_bands.lists[shown_.hit_bands.band_of(float(y))];
    for (auto i = list.rbegin(); i != list.rend(); ++i) {
        const HitBox &b = shown_.hit_boxes[*i];
        if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) return &b;
    }
    return nullptr;
}

namespace {

// The x of a byte offset within a text run drawing `text`.
float x_in_run(const HtmlRun &r, std::string_view text, size_t bytes) {
    const char *t = text.data();
    return r.min.x + r.font->CalcTextSizeA(r.size, FLT_MAX, 0, t, t + std::min(bytes, text.size())).x;
}

}  // namespace

size_t HtmlDocument::offset_at(ImVec2 at) const {
    const HtmlRun *best = nullptr;
    float best_dy = FLT_MAX, best_dx = FLT_MAX;
    for (const HtmlRun &r : shown_.runs) {
        if (r.kind != HtmlRun::Kind::Text) continue;
        const float dy = at.y < r.min.y ? r.min.y - at.y : at.y >= r.max.y ? at.y - r.max.y : 0;
        const float dx = at.x < r.min.x ? r.min.x - at.x : at.x >= r.max.x ? at.x - r.max.x : 0;
        if (dy < best_dy || (dy == best_dy && dx < best_dx)) best = &r, best_dy = dy, best_dx = dx;
    }
    if (!best) return 0;
    // Within the run: before the character whose middle lies right of the point.
    const std::string_view text = run_text(*best);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = pos;
        utf8_next(text, next);
        if ((x_in_run(*best, text, pos) + x_in_run(*best, text, next)) / 2 > at.x) break;
        pos = next;
    }
    return best->text_at + pos;
}

std::pair<size_t, size_t> HtmlDocument::word_at(size_t offset) const {
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
    size_t from = std::min(offset, shown_.text.size()), to = from;
    while (from > 0 && !blank(shown_.text[from - 1])) --from;
    while (to < shown_.text.size() && !blank(shown_.text[to])) ++to;
    return {from, to};
}

void HtmlDocument::draw(ImDrawList *draw, ImVec2 origin, const ImRect &clip, size_t select_from, size_t select_to,
                        Rgba highlight) {
    // A layout on another thread may add a picture meanwhile.
    std::lock_guard lock(pictures_mutex_);
    draw->PushClipRect(clip.Min, clip.Max, true);
    draw->AddRectFilled(clip.Min, clip.Max, to_imu32(shown_.canvas));
    const ImVec4 view(clip.Min.x - origin.x, clip.Min.y - origin.y, clip.Max.x - origin.x, clip.Max.y - origin.y);
    ImVec4 current = kOpenClip;
    // Only the runs of the bands in view are looked at, in their order.
    const size_t first = shown_.run_bands.band_of(view.y), last = shown_.run_bands.band_of(view.w);
    std::vector<uint32_t> gathered;
    const std::vector<uint32_t> *order = &shown_.run_bands.lists[first];
    if (last > first) {
        for (size_t b = first; b <= last; ++b)
            gathered.insert(gathered.end(), shown_.run_bands.lists[b].begin(), shown_.run_bands.lists[b].end());
        std::sort(gathered.begin(), gathered.end());
        gathered.erase(std::unique(gathered.begin(), gathered.end()), gathered.end());
        order = &gathered;
    }
    for (const uint32_t index : *order) {
        const HtmlRun &r = shown_.runs[index];
        if (r.max.x < view.x || r.min.x > view.z || r.max.y < view.y || r.min.y > view.w) continue;
        if (r.clip.x != current.x || r.clip.y != current.y || r.clip.z != current.z || r.clip.w != current.w) {
            draw->PopClipRect();
            const ImVec4 c = intersect(view, r.clip);
            draw->PushClipRect(ImVec2(c.x + origin.x, c.y + origin.y),
                               ImVec2(std::max(c.x, c.z) + origin.x, std::max(c.y, c.w) + origin.y), false);
            current = r.clip;
        }
        const ImVec2 a(r.min.x + origin.x, r.min.y + origin.y), b(r.max.x + origin.x, r.max.y + origin.y);
        switch (r.kind) {
            case HtmlRun::Kind::Fill: draw->AddRectFilled(a, b, to_imu32(r.colour), r.rounding); break;
            case HtmlRun::Kind::Disc:
                draw->AddCircleFilled(ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), (b.x - a.x) / 2, to_imu32(r.colour));
                break;
            case HtmlRun::Kind::Ring:
                draw->AddCircle(ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), (b.x - a.x) / 2 - 0.5f, to_imu32(r.colour));
                break;
            case HtmlRun::Kind::Picture: {
                HtmlPicture &p = pictures_[r.picture];
                if (!p.texture && !p.upload_failed && textures_) {
                    p.texture = textures_->upload(p);
                    p.upload_failed = !p.texture;
                    // The texture holds the pixels from now on.
                    if (p.texture) std::vector<uint8_t>().swap(p.rgba);
                }
                if (p.texture) draw->AddImage(p.texture, a, b);
                break;
            }
            case HtmlRun::Kind::Text: {
                const std::string_view text = run_text(r);
                const size_t lo = std::max(select_from, r.text_at), hi = std::min(select_to, r.text_at + text.size());
                if (lo < hi) {
                    draw->AddRectFilled(ImVec2(x_in_run(r, text, lo - r.text_at) + origin.x, a.y),
                                        ImVec2(x_in_run(r, text, hi - r.text_at) + origin.x, b.y), to_imu32(highlight));
                }
                corvid::draw_text(draw, r.font, r.size, a, r.colour, text);
                const float scale = r.size / r.font->FontSize;
                const float thick = std::max(1.f, std::round(r.size / 14));
                if (r.underline) {
                    const float y = std::round(a.y + r.font->Ascent * scale) + 1;
                    draw->AddRectFilled(ImVec2(a.x, y), ImVec2(b.x, y + thick), to_imu32(r.colour));
                }
                if (r.strike) {
                    const float y = std::round(a.y + r.font->Ascent * scale * 0.65f);
                    draw->AddRectFilled(ImVec2(a.x, y), ImVec2(b.x, y + thick), to_imu32(r.colour));
                }
                break;
            }
        }
    }
    draw->PopClipRect();
}

bool HtmlDocument::point_at(ImVec2 at) {
    pointer_ = at;
    const HitBox *b = box_at(at);
    over_ = b ? std::optional(b->target) : std::nullopt;
    const std::optional<uint32_t> element = b ? std::optional(b->element) : std::nullopt;
    const bool moved = element != over_element_;
    over_element_ = element;
    return moved && hover_styles_;
}

bool HtmlDocument::point_away() {
    const bool was = pointer_.has_value();
    pointer_.reset();
    over_.reset();
    over_element_.reset();
    return was && hover_styles_;
}

bool HtmlDocument::tell(Pointer what, ImVec2 at) {
    litehtml::position::vector boxes;
    const int x = int(std::floor(at.x)), y = int(std::floor(at.y));
    switch (what) {
        case Pointer::Over: return document_->on_mouse_over(x, y, x, y, boxes);
        case Pointer::Down: return document_->on_lbutton_down(x, y, x, y, boxes);
        case Pointer::Up: return document_->on_lbutton_up(x, y, x, y, boxes);
        case Pointer::Leave: return document_->on_mouse_leave(boxes);
    }
    return false;
}

bool HtmlDocument::mouse_over(ImVec2 at) {
    const std::optional<uint32_t> before = over_;
    if (point_at(at) && tell(Pointer::Over, at)) relayout();
    return over_ != before;
}
bool HtmlDocument::mouse_down(ImVec2 at) {
    point_at(at);
    if (!tell(Pointer::Down, at)) return false;
    relayout();
    return true;
}
bool HtmlDocument::mouse_up(ImVec2 at) {
    if (!tell(Pointer::Up, at)) return false;
    relayout();
    return true;
}
bool HtmlDocument::mouse_leave() {
    point_away();
    if (!tell(Pointer::Leave)) return false;
    relayout();
    return true;
}

const std::string &HtmlDocument::cursor() const {
    static const std::string none;
    return over_ ? shown_.hit_targets[*over_].cursor : none;
}

std::optional<std::string> HtmlDocument::link_at_pointer() const {
    return over_ ? shown_.hit_targets[*over_].link : std::nullopt;
}

std::optional<std::string> HtmlDocument::title_at_pointer() const {
    return over_ ? shown_.hit_targets[*over_].title : std::nullopt;
}

std::optional<HtmlTableGrid> HtmlDocument::last_table_grid() const {
    if (!document_ || !document_->root()) return std::nullopt;
    // The last table in the tree's order that is inside no other table.
    litehtml::element::ptr table;
    std::vector<litehtml::element::ptr> stack{document_->root()};
    while (!stack.empty()) {
        litehtml::element::ptr el = std::move(stack.back());
        stack.pop_back();
        if (el->get_display() == litehtml::display_table) {
            table = el;  // what it holds is not looked into
            continue;
        }
        // Children pushed last first, so that they come off in order.
        for (size_t i = el->get_children_count(); i-- > 0;)
            if (auto child = el->get_child(static_cast<int>(i))) stack.push_back(std::move(child));
    }
    if (!table) return std::nullopt;
    const char *collapse = table->get_style_property("border-collapse", true, "separate");
    if (collapse && std::strcmp(collapse, "collapse") == 0) return std::nullopt;
    // Its rows, in order, straight under it or in row groups.
    std::vector<litehtml::element::ptr> rows;
    for (size_t i = 0; i < table->get_children_count(); ++i) {
        const litehtml::element::ptr child = table->get_child(static_cast<int>(i));
        switch (child->get_display()) {
        case litehtml::display_table_row:
            rows.push_back(child);
            break;
        case litehtml::display_table_row_group:
            for (size_t k = 0; k < child->get_children_count(); ++k) {
                const litehtml::element::ptr row = child->get_child(static_cast<int>(k));
                if (row->get_display() == litehtml::display_table_row) rows.push_back(row);
            }
            break;
        case litehtml::display_table_caption:
        case litehtml::display_table_header_group:
        case litehtml::display_table_footer_group:
            return std::nullopt;
        default:
            break;
        }
    }
    if (rows.size() < 2) return std::nullopt;
    HtmlTableGrid grid;
    std::vector<bool> set;
    // Each row's extent on the page, from its cells' border boxes (litehtml
    // places the cells, not the rows).
    struct Extent {
        int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    };
    std::vector<Extent> extents(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        const litehtml::element::ptr &row = rows[r];
        size_t column = 0;
        for (size_t i = 0; i < row->get_children_count(); ++i) {
            const litehtml::element::ptr cell = row->get_child(static_cast<int>(i));
            if (cell->get_display() != litehtml::display_table_cell) continue;
            const litehtml::position at = cell->get_placement();
            const litehtml::margins padding = cell->get_paddings(), borders = cell->get_borders();
            extents[r].top = std::min(extents[r].top, at.top() - padding.top - borders.top);
            extents[r].bottom = std::max(extents[r].bottom, at.bottom() + padding.bottom + borders.bottom);
            if (std::atoi(cell->get_attr("rowspan", "1")) > 1) return std::nullopt;
            const size_t span = static_cast<size_t>(std::max(1, std::atoi(cell->get_attr("colspan", "1"))));
            if (grid.columns.size() < column + span) grid.columns.resize(column + span), set.resize(column + span);
            if (span == 1) {
                grid.columns[column] = cell->get_position().width + cell->content_margins_width();
                set[column] = true;
            }
            column += span;
        }
    }
    if (grid.columns.empty() || std::find(set.begin(), set.end(), false) != set.end()) return std::nullopt;
    const litehtml::position box = table->get_placement();
    const Extent &first = extents.front(), &last = extents.back(), &before = extents[rows.size() - 2];
    if (first.top > first.bottom || last.top > last.bottom || before.top > before.bottom) return std::nullopt;
    const int gap = last.top - before.bottom;
    grid.join_margin = last.bottom + gap - box.bottom() - (first.top - box.top());
    return grid;
}

}  // namespace corvid
