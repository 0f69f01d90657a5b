// The HTML view: the open message's page laid out with litehtml and drawn
// into the reader's area at the end of the frame (after every panel, so
// menus, notices and compose windows stay above it), with its scrolling,
// selection, copy, right-click menu, link clicks and keyboard focus.
//
// The page is rebuilt (sanitized, links marked, parsed) only when the
// message, the theme, the images decision or the content key change; a new
// width lays a new document out; a new height or position only moves it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ui/app/app.h"
#include "ui/reader/html_render.h"

namespace corvid {

// A message body nested deeper than this (estimated from its tags) is shown
// as text: litehtml's work grows with the square of the depth.
inline constexpr size_t kMaxHtmlViewDepth = 500;

// The remote content of the shown page: what the page asked for that was
// not at hand, and the answers that came. Shared with the page's hooks,
// which read it while the page is built and laid out (possibly on the
// layout thread); the mutex guards both.
struct HtmlRemote {
    std::mutex mutex;
    // Address → bytes; none: the fetch failed.
    std::map<std::string, std::optional<std::string>, std::less<>> arrived;
    // Addresses asked for and not at hand, with whether each is a style sheet.
    std::vector<std::pair<std::string, bool>> wanted;
};

// A page larger than this is built, made and laid out on a thread of its
// own (litehtml takes seconds over a few megabytes, sanitizing and marking
// its links a noticeable part of a frame); the page drawn before stays until
// it is ready.
inline constexpr size_t kLayoutThreadBytes = 256 * 1024;

// A large page of another message is shown first from its leading part of
// about this many bytes (cut as html_lead_cut says), laid out in a small
// fraction of the time the whole page takes; the whole page replaces it.
inline constexpr size_t kLeadBytes = 64 * 1024;

// Where a large built page may be cut for that first look: just after the
// first closing tag at least `lead` bytes into its body; inside a table
// still open there, back to the start of that table's last row begun
// before it (the leading part closes the table there, and the whole page
// continues its columns: html_join_rest), or before the table when no row
// has begun. None when what stays before the cut is under an eighth of
// `lead`, when less than `lead` bytes would follow it, or when what follows
// holds a style sheet (`<style>` or `<link>`: it may restyle the top).
// Comments are skipped.
std::optional<size_t> html_lead_cut(std::string_view page, size_t lead);

// The whole page whose leading part was cut at `cut` inside a table (see
// html_lead_cut), made so that the rows the leading part showed keep their
// places when the whole replaces it: litehtml sizes a table's columns by all
// its rows, so the table ends at the cut, and its further rows follow in a
// second table opened with the same tag, joined to the first without a seam
// (no border, padding or margin between them; `grid.join_margin` above its
// first row) and its first row's cells given the leading part's column
// widths (`grid`, measured from the leading part's layout). Those columns
// widen only for a later row's wider content. None (the page stays one
// table) when the cut is not at a row of the outermost table open there,
// that table has columns of its own (`<col>`) before it, or the first row
// after it has a cell that spans, or not one cell per column of `grid`.
std::optional<std::string> html_join_rest(std::string_view page, size_t cut, const HtmlTableGrid &grid);

// One document being made on the layout thread. Dropped (a newer page, the
// view's end) it is still finished, then thrown away.
struct HtmlLayoutJob {
    std::thread thread;
    std::mutex mutex;
    bool dropped = false, finished = false;
    std::unique_ptr<HtmlDocument> lead;  // the page's leading part, until the whole is done
    std::optional<Result<std::unique_ptr<HtmlDocument>>> made;
    std::optional<std::string> built;  // the page it built from the body, when it was given one
    bool fresh = false;  // another page: scrolling and selection start over when it lands
};

// litehtml's answer to the pointer on a large page, worked out on a thread
// of its own (each answer walks the whole tree), with the page laid out and
// recorded again there when its styles changed.
struct HtmlPointerJob {
    std::thread thread;
    std::mutex mutex;
    bool finished = false;
    bool recorded = false;  // a new recording waits to be shown
};

// The page state of the host.
struct HtmlViewPage {
    HtmlViewPage() = default;
    // Waits for the layout threads still running.
    ~HtmlViewPage();
    HtmlViewPage(const HtmlViewPage &) = delete;
    HtmlViewPage &operator=(const HtmlViewPage &) = delete;

    std::unique_ptr<HtmlDocument> document;
    bool document_large = false;       // made from more than kLayoutThreadBytes: let go on a thread of its own
    std::string built;                 // the page the document was made from
    bool building = false;             // the layout thread is building it from the body
    bool lead_shown = false;           // the document is the leading part of the page being made
    std::optional<bool> created_dark;  // the theme when the view was first made: its own background
    int laid_width = 0;                // the width the document was laid out for
    float scroll_x = 0, scroll_y = 0;
    size_t anchor = 0, focus = 0;  // the selection: offsets into the document's text
    bool pressed = false;          // the primary button went down on the page
    bool dragged = false;          // and moved while held: a selection, no click
    ImVec2 press_at;
    int bar_held = 0;  // 1: the vertical bar's thumb is dragged, 2: the horizontal one's
    float bar_grab = 0;
    bool focused = false;  // the page holds the keyboard
    ImVec2 pointer{-1e9f, -1e9f};  // the last pointer position given to the page (page coordinates)
    std::optional<std::string> menu_link;  // the link the right-click menu was opened on
    // What litehtml is still to hear of the pointer, in order: a press, a
    // release, the pointer onto another element or off the page (those two
    // only for a page with `:hover` rules). Told at the end of the frame for
    // a page made in the frame, else on the pointer thread, one batch at a time.
    struct PointerEvent {
        HtmlDocument::Pointer what;
        ImVec2 at;
    };
    std::vector<PointerEvent> pointer_events;
    std::shared_ptr<HtmlPointerJob> pointer_job;  // the batch being told, while it runs
    // Links clicked in the page, in order, handed on by the window's thread
    // (a large page's clicks are worked out on the pointer thread).
    struct Clicks {
        std::mutex mutex;
        std::vector<std::string> links;
    };
    std::shared_ptr<Clicks> clicks = std::make_shared<Clicks>();
    // Remote content, fetched only while the page may load it: the number
    // the engine knows the page by (a newer page's fetches replace the
    // older's), the addresses asked (kMaxPageAddresses at most, style sheets
    // kMaxPageSheets at most) with whether each is a sheet, and what came.
    uint64_t fetch_page = 0;
    std::shared_ptr<HtmlRemote> remote = std::make_shared<HtmlRemote>();
    std::map<std::string, bool, std::less<>> asked;
    int sheets_asked = 0;
    bool sheet_arrived = false, picture_arrived = false;  // the page must be made again / laid out again
    // The document being made on the layout thread, and those dropped and not yet joined.
    std::shared_ptr<HtmlLayoutJob> layout;
    std::vector<std::shared_ptr<HtmlLayoutJob>> dropped_layouts;
    // Large documents being let go on threads of their own, not yet joined.
    std::vector<std::shared_ptr<HtmlLayoutJob>> retired;
    // Run on the layout thread before it starts, and after it handed over a
    // page's leading part (tests hold it there).
    std::function<void()> layout_gate, whole_gate;
    // The page builder (the tests count its calls) and how many documents were made.
    std::function<std::string(std::string_view, bool, bool, std::optional<size_t>)> build_page;
    int builds = 0, creations = 0;
};

// The content key of a body: SipHash-1-3 (both keys zero) of its length as
// 8 little-endian bytes, its first 200 bytes (all of it when shorter, or
// when byte 200 continues a character) and one byte 0xFF.
uint64_t html_content_key(std::string_view body);

// What a clicked address does: "mailto:" into the link slot (the newest
// wins; the shell opens it), "http://" and "https://" (any letter case) to
// `open_url` with the scheme in lower case, anything else nothing.
void handle_web_view_link(std::string_view address, std::mutex &slot_mutex, std::optional<std::string> &slot,
                          const std::function<void(const std::string &)> &open_url);

// Shows the request's page in its rectangle: builds or lays it out when
// needed, takes the frame's pointer and keys, and draws it. Does nothing
// once the view has failed or without a draw list.
void update_web_view(App &app, HtmlViewRequest &request);

// The window's fonts are about to be made again or to go: the page's runs
// and any layout still running hold them. Waits for the layout threads and
// lets the page be made again in the next frame.
void html_view_drop_fonts(App &app);

// The program is ending. A layout still running, and a large page being let
// go, are not waited for: litehtml cannot be stopped part way, and a large
// table takes it many seconds. True when such a thread still runs (or a large
// page is shown, whose taking apart alone takes a noticeable time): the caller
// then ends the process once its data is safe, without taking the App or the
// window's fonts down (the thread reads both). False when nothing is left
// running: the page's fonts may go as after html_view_drop_fonts.
bool html_view_abandon(App &app);

// Takes a fetched resource: kept when it is for the page shown and was asked
// by it (the page is then made or laid out again in the next frame), else dropped.
void take_page_resource(App &app, event::PageResourceFetched fetched);

// Whether the page holds the keyboard (the shell's shortcuts wait).
bool html_view_has_focus(const App &app);
// Whether a pop-up other than the page's own menu is open.
bool popup_open_besides_html_view();

}  // namespace corvid
