// Laying out and drawing a message page inside the frame: a litehtml
// document over the window's fonts, its drawing recorded once per layout as
// runs in page coordinates, and those runs replayed into a draw list.
//
// litehtml's own draw and mouse handling walk the whole element tree, which
// is far too slow for a large page in every frame; the recorded runs are
// what the view draws, selects, copies and hit-tests. Page coordinates are
// CSS pixels, which are the toolkit's points: the interface zoom scales the
// page as it scales everything else.
//
// The page has no script and no network: nothing here runs code of the
// page or fetches anything. Pictures come only from `data:` addresses of
// the page itself, or from the bytes the host hands over (see `picture`).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "ui/kit/theme.h"

namespace litehtml {
class document;
}

namespace corvid {

// The window's style sheet for pages, applied before the page's own.
std::string_view html_master_style();
// The rules applied after the page's own: the root and the body stay
// blocks (litehtml 0.6 knows no "flow-root" and would make them inline).
std::string_view html_late_style();

// The fonts a page is drawn with: the window's DejaVu families.
struct HtmlFonts {
    ImFont *regular = nullptr, *bold = nullptr, *italic = nullptr, *bold_italic = nullptr, *mono = nullptr;
};
// The window's built families (the toolkit's default font before they are loaded).
HtmlFonts html_fonts();

// The toolkit's font size for a CSS font size: ImGui sizes a font by its
// ascent plus descent, CSS by its em; DejaVu's ascent plus descent is 1.164 em.
inline constexpr float kCssEmToFontSize = 1.164f;

// Style sheets a document takes in from outside, `<link>` and `@import`
// together: a sheet that imports itself ends here.
inline constexpr int kMaxPageSheets = 32;

// A decoded picture the page shows.
struct HtmlPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width × height × 4 bytes; emptied once uploaded
    ImTextureID texture = nullptr;  // the uploaded texture, once drawn
    bool upload_failed = false;     // not tried again; the picture stays an empty box
};

// Where decoded pictures become textures the draw lists can use: OpenGL in
// the window program, a fake in headless frames. A picture is uploaded the
// first time it is drawn and released with its document.
class HtmlTextures {
public:
    virtual ~HtmlTextures() = default;
    // A texture holding the picture's pixels; null when none could be made.
    virtual ImTextureID upload(const HtmlPicture &picture) = 0;
    virtual void release(ImTextureID texture) = 0;
};
// The largest picture decoded; a larger one stays an empty box.
inline constexpr int kMaxPictureSide = 4096;
// Decodes a picture (PNG, JPEG, GIF's first frame, BMP); none when the bytes
// are no picture or it is larger than kMaxPictureSide on a side.
std::optional<HtmlPicture> decode_picture(std::string_view bytes);
// The bytes of a `data:` address (base64 or percent-encoded); none when it
// is no valid data address.
std::optional<std::string> data_address_bytes(std::string_view address);

// One recorded drawing step, in page coordinates.
struct HtmlRun {
    enum class Kind : uint8_t {
        Fill,     // a rectangle of colour (backgrounds, borders, rules, markers)
        Ring,     // a circle's outline (a list marker)
        Disc,     // a filled circle (a list marker)
        Text,     // characters in one font
        Picture,  // a picture, by its index in the page's pictures
    };
    Kind kind = Kind::Fill;
    bool underline = false, strike = false;  // Text
    ImVec2 min, max;
    ImVec4 clip;  // x0, y0, x1, y1: the clip in force when it was drawn
    Rgba colour;
    float rounding = 0;
    float size = 0;        // Text: the toolkit's font size
    ImFont *font = nullptr;
    size_t picture = 0;    // Picture: index into HtmlDocument::pictures()
    // Text: the characters drawn, text_size bytes from text_at in
    // HtmlDocument::text(). A large page records hundreds of thousands of
    // runs: their characters are kept once, in the page's text, rather than
    // in a string of each run.
    size_t text_at = 0, text_size = 0;
};

// What the page asks of the outside while it is built.
struct HtmlDocumentHooks {
    // A link was clicked (its address as written in the page).
    std::function<void(const std::string &)> on_link;
    // The bytes of a picture at a non-`data:` address, when they are at hand
    // (the host's remote content, fetched with consent); none: an empty box.
    std::function<std::optional<std::string>(const std::string &)> picture_bytes;
    // The text of a style sheet named by `<link>` or `@import`, when it is
    // at hand (the host's remote content); none: the page goes without it.
    // Asked at most kMaxPageSheets times per document.
    std::function<std::optional<std::string>(const std::string &)> style_sheet;
    // Where the pictures go to be drawn; none: they keep their place, empty.
    // It must outlive the document, which releases its textures when it goes.
    HtmlTextures *textures = nullptr;
};

class HtmlContainer;

// How the last table of a laid-out page that no other table holds sits, for
// its further rows to continue its grid in a table of their own right below
// it (see HtmlDocument::last_table_grid).
struct HtmlTableGrid {
    // Each column's width, its cells' padding and borders included.
    std::vector<int> columns;
    // Where a next row would start, from the bottom of the table's content
    // box, less where the table's first row starts in it: the top margin
    // that puts the first row of a second table with the same spacing, and
    // no top border or padding, where this table's next row would be.
    int join_margin = 0;
};

// One parsed page, laid out at a width and recorded.
class HtmlDocument {
public:
    // Parses `page` with the window's style sheet and lays it out for a view
    // of `width` × `height` points (the height only answers the page's media
    // queries). `background` is the colour the view shows where the page
    // paints nothing. A new width needs a new document: litehtml 0.6 loses
    // attribute styles (bgcolor, <font color>) when a document with media
    // queries is told that the media changed.
    static Result<std::unique_ptr<HtmlDocument>> create(std::string_view page, const HtmlFonts &fonts,
                                                        Rgba background, int width, int height,
                                                        HtmlDocumentHooks hooks = {});
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument &) = delete;
    HtmlDocument &operator=(const HtmlDocument &) = delete;

    // Gives the pictures' textures back now, on the thread that drew them,
    // so that the rest of the document may be let go on another thread.
    void release_textures();

    // Lays the page out again at the same width and records it (a picture's
    // size became known).
    void relayout();
    // The laid-out size: at least the width given, wider only as far as the
    // page draws something beyond it (blanks at the end of a line do not count).
    int width() const { return shown_.width; }
    int height() const { return shown_.height; }
    int laid_out_width() const { return shown_.laid_out_width; }

    const std::vector<HtmlRun> &runs() const { return shown_.runs; }
    // The characters a text run draws.
    std::string_view run_text(const HtmlRun &r) const {
        return std::string_view(shown_.text).substr(r.text_at, r.text_size);
    }
    // The page's drawn text in drawing order: runs on one line joined as
    // drawn, a line feed where a run starts below the one before.
    const std::string &text() const { return shown_.text; }
    // The colour of the page's canvas: the root's background, else the view's.
    Rgba canvas() const { return shown_.canvas; }
    // How many times the page was recorded (once per layout, and again when
    // its styles change under the pointer).
    int recordings() const { return recordings_.load(); }
    // Whether a style sheet of the page (the window's, the page's own or one
    // it took in) may hold a `:hover` rule: without one, the pointer never
    // changes how the page looks, and litehtml is not told where it is.
    bool hover_styles() const { return hover_styles_; }
    // Whether a layout measured characters whose glyphs the fonts were still
    // to get (atlas_glyphs.h), and the glyph generation its last layout
    // started at: once that has moved on, a new document shows them right.
    bool lacks_glyphs() const { return lacks_glyphs_.load(); }
    uint64_t glyph_generation() const { return glyph_generation_.load(); }
    // The decoded pictures (not while another thread lays the page out).
    const std::vector<HtmlPicture> &pictures() const { return pictures_; }
    std::vector<HtmlPicture> &pictures() { return pictures_; }

    // Replays the runs that meet `clip` (screen coordinates) with the page's
    // origin at `origin`: the canvas first, then every run in order, the
    // text between `select_from` and `select_to` (offsets into text()) on
    // `highlight`. Pictures met for the first time are uploaded here.
    void draw(ImDrawList *draw, ImVec2 origin, const ImRect &clip, size_t select_from = 0, size_t select_to = 0,
              Rgba highlight = {});

    // The offset into text() nearest to a page point: within the text run
    // under it, else the nearest run of that line, else the nearest line.
    size_t offset_at(ImVec2 at) const;
    // The word around an offset (a run of characters that are not blanks).
    std::pair<size_t, size_t> word_at(size_t offset) const;

    // Pointer input in page coordinates, answered at once. A press and a
    // release go to litehtml (links are followed on a press and release in
    // the same place). A move is answered from the boxes recorded with the
    // layout, since litehtml's own answer walks the whole tree; litehtml
    // hears of it only when the pointer came over another element and the
    // page has `:hover` rules. Whenever litehtml says the page's styles
    // changed (`:hover`, `:active`), the page is laid out and recorded again.
    // mouse_over returns whether the pointer came over another element; the
    // others whether the page was recorded again.
    bool mouse_over(ImVec2 at);
    bool mouse_down(ImVec2 at);
    bool mouse_up(ImVec2 at);
    bool mouse_leave();

    // The same in parts, for a page so large that litehtml's share goes to
    // another thread. While that thread runs tell() and record_again(), the
    // window's thread may call only point_at(), point_away(), the drawing,
    // the text, size, offset and pointer queries above (they read what is
    // shown, which those two leave alone) and nothing else; show_recorded()
    // comes after the thread is joined.
    enum class Pointer : uint8_t { Over, Down, Up, Leave };
    // Moves the pointer over the recorded boxes (litehtml is not asked);
    // true when litehtml should hear of it: another element is under it,
    // and the page has `:hover` rules.
    bool point_at(ImVec2 at);
    // The pointer left the page; true when litehtml should hear of it.
    bool point_away();
    // Tells litehtml (a walk of the whole tree); true when the page's styles changed.
    bool tell(Pointer what, ImVec2 at = {});
    // Lays the page out and records it again, kept apart from what is shown.
    void record_again();
    // Shows what record_again() recorded.
    void show_recorded();
    // The cursor the page asks for at the last pointer position ("pointer" over a link).
    const std::string &cursor() const;
    // The address of the link under the last pointer position, if any.
    std::optional<std::string> link_at_pointer() const;
    // The `title` of the element under the last pointer position or of the
    // nearest element above it that has one.
    std::optional<std::string> title_at_pointer() const;

    // The grid of the last table on the page that no other table holds;
    // none when it has fewer than two rows, a caption, a head or foot
    // group, a cell spanning rows, a column no single-column cell sets, or
    // collapsed borders (a second table could not continue it seamlessly).
    // Not while another thread lays the page out.
    std::optional<HtmlTableGrid> last_table_grid() const;

private:
    // What the pointer is over: the cursor, link and title of an element
    // (each element shares its parent's unless it changes one of them).
    struct HitTarget {
        std::string cursor;
        std::optional<std::string> link, title;
    };
    // An element's box where the pointer finds it, in page coordinates
    // (edges included, as litehtml's own test has them).
    struct HitBox {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        uint32_t target = 0;
        uint32_t element = 0;  // which element (its place in the tree's order)
    };

    // Items with a vertical extent found by the bands of the page they
    // cross, so that a point or a view looks only at its own bands. Each
    // band lists its items in ascending order.
    struct Bands {
        float height = 1;
        std::vector<std::vector<uint32_t>> lists;
        void build(float page_height, size_t count, const std::function<std::pair<float, float>(size_t)> &extent);
        size_t band_of(float y) const;
    };

    // One recording of the page: what is drawn, copied and hit-tested.
    struct Recording {
        std::vector<HtmlRun> runs;
        std::string text;
        size_t last_text_run = 0;  // the latest text run's index plus one; 0: none yet
        Rgba canvas;
        int width = 0, height = 0, laid_out_width = 0;
        Bands run_bands;
        // The boxes in the order a hit prefers them (the last one containing the point wins).
        std::vector<HitBox> hit_boxes;
        std::vector<HitTarget> hit_targets;
        Bands hit_bands;
    };

    HtmlDocument() = default;
    // Records the laid-out page into made_.
    void record();
    // Adds a text run drawing `text`, its characters to the page's text
    // after what separates them from the text run before.
    void add_text_run(HtmlRun r, std::string_view text);
    void record_hit_boxes();
    const HitBox *box_at(ImVec2 at) const;

    std::unique_ptr<HtmlContainer> container_;
    std::shared_ptr<litehtml::document> document_;
    Recording shown_;  // what the view draws and hit-tests
    Recording made_;   // being recorded (on whichever thread lays the page out)
    std::atomic<int> recordings_{0};
    std::atomic<bool> lacks_glyphs_{false};
    std::atomic<uint64_t> glyph_generation_{0};
    bool hover_styles_ = false;
    // Guards pictures_: the drawing uploads them while a layout on another
    // thread may decode one more.
    mutable std::mutex pictures_mutex_;
    std::vector<HtmlPicture> pictures_;
    Rgba background_;
    HtmlTextures *textures_ = nullptr;
    // Under the last pointer position (window's thread only): the target, the element.
    std::optional<uint32_t> over_, over_element_;
    std::optional<ImVec2> pointer_;
    friend class HtmlContainer;
};

}  // namespace corvid
