// The HTML view's host: when to rebuild, lay out or only move the page, the
// pointer and keys on it, its menu, and its drawing at the end of the frame.
#include "ui/reader/html_view.h"

#include <SDL_scancode.h>
#include <malloc.h>
#include <pthread.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/text.h"
#include "engine/page_fetch.h"
#include "mime/html_text.h"
#include "store/log.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"
#include "ui/reader/message_page.h"

namespace corvid {
namespace {

constexpr float kBar = 10;          // scroll bar thickness, points
constexpr float kWheelStep = 60;    // points per wheel notch
constexpr float kLineStep = 40;     // points per arrow key
constexpr float kDragSlop = 3;      // a press that moves further is a drag, not a click
const char *const kMenuId = "##html-view-menu";

uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipHash13 {
    uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
             v3 = 0x7465646279746573ULL;  // both keys zero
    uint64_t tail = 0;
    size_t length = 0;
    void round() {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    }
    void block(uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
    void add(std::string_view bytes) {
        for (unsigned char c : bytes) {
            tail |= static_cast<uint64_t>(c) << (8 * (length % 8));
            if (++length % 8 == 0) block(std::exchange(tail, 0));
        }
    }
    uint64_t finish() {
        block(tail | (static_cast<uint64_t>(length & 0xFF) << 56));
        v2 ^= 0xFF;
        for (int i = 0; i < 3; ++i) round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

bool starts_folded(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size()) return false;
    for (size_t i = 0; i < lower.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    return true;
}

// Whether the tag `name` ("<table", "</tr"…) starts at `i`: tag names end at a blank, "/" or ">".
bool tag_at(std::string_view page, size_t i, std::string_view name) {
    if (!starts_folded(page.substr(i), name)) return false;
    const size_t after = i + name.size();
    return after < page.size() &&
           (std::isspace(static_cast<unsigned char>(page[after])) || page[after] == '>' || page[after] == '/');
}

// Just past the ">" that ends the tag starting at `i` (one inside quotes
// does not); npos when none does.
size_t tag_end(std::string_view page, size_t i) {
    char quote = 0;
    for (; i < page.size(); ++i) {
        const char c = page[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

HtmlViewPage &page_of(HtmlViewHost &host) {
    if (!host.page) {
        host.page = std::make_shared<HtmlViewPage>();
        host.page->build_page = [](std::string_view body, bool dark, bool images, std::optional<size_t> start) {
            return build_web_view_page(body, dark, images, start);
        };
    }
    return *host.page;
}

// What the page's hooks answer for a remote address: the answer that came,
// else nothing (and the address is noted for the host to ask).
std::optional<std::string> remote_bytes(HtmlRemote &remote, const std::string &url, bool sheet) {
    std::lock_guard lock(remote.mutex);
    if (const auto it = remote.arrived.find(url); it != remote.arrived.end()) return it->second;
    remote.wanted.emplace_back(url, sheet);
    return std::nullopt;
}

// Asks the engine for what the page wanted and did not have, once each,
// within the page's limits; only while the page may load remote content.
void ask_remote(App &app, HtmlViewPage &pg, bool allowed) {
    std::vector<std::pair<std::string, bool>> wanted;
    {
        std::lock_guard lock(pg.remote->mutex);
        wanted.swap(pg.remote->wanted);
    }
    if (!allowed) return;
    for (auto &[url, sheet] : wanted) {
        if (!is_web_address(url) || pg.asked.contains(url)) continue;
        if (pg.asked.size() >= kMaxPageAddresses) break;
        if (sheet && pg.sheets_asked >= kMaxPageSheets) continue;
        pg.asked.emplace(url, sheet);
        if (sheet) ++pg.sheets_asked;
        app.engine->fetch_page_resource(pg.fetch_page, url);
    }
}

// Another page: at its top, nothing selected or pressed.
void start_over(HtmlViewPage &pg) {
    pg.scroll_x = pg.scroll_y = 0;
    pg.anchor = pg.focus = 0;
    pg.pressed = pg.dragged = false;
    pg.pointer = ImVec2(-1e9f, -1e9f);
}

// Lets the shown document go. A large one takes a noticeable time to take
// apart (a fifth of a second for a 2 MB table), so that happens on a thread
// of its own, joined as dropped layouts are; its textures go back here,
// where they were made.
void retire_document(HtmlViewPage &pg) {
    pg.pointer_events.clear();
    if (!pg.document) return;
    pg.document->release_textures();
    if (!pg.document_large) {
        pg.document.reset();
        return;
    }
    // The pointer thread may still be working on it: that thread ends first.
    auto job = std::make_shared<HtmlLayoutJob>();
    job->dropped = true;
    job->thread = std::thread([job = job.get(), doc = std::move(pg.document),
                               pointer = std::exchange(pg.pointer_job, nullptr)]() mutable {
        ::pthread_setname_np(::pthread_self(), "corvidmail");
        if (pointer) pointer->thread.join();
        doc.reset();
        // Its hundreds of megabytes go back to the system, not only to the allocator.
        ::malloc_trim(0);
        std::lock_guard lock(job->mutex);
        job->finished = true;
    });
    pg.retired.push_back(std::move(job));
}

// Queues what litehtml is to hear of the pointer; of moves in a row only the last counts.
void tell_page(HtmlViewPage &pg, HtmlDocument::Pointer what, ImVec2 at = {}) {
    if (what == HtmlDocument::Pointer::Over && !pg.pointer_events.empty() &&
        pg.pointer_events.back().what == HtmlDocument::Pointer::Over) {
        pg.pointer_events.back().at = at;
        return;
    }
    pg.pointer_events.push_back({what, at});
}

// Takes the pointer thread's work once it is done (with `wait`, waits for
// it): the new recording is shown.
void take_pointer_job(HtmlViewPage &pg, bool wait) {
    if (!pg.pointer_job) return;
    bool recorded = false;
    {
        std::lock_guard lock(pg.pointer_job->mutex);
        if (!pg.pointer_job->finished && !wait) return;
        recorded = pg.pointer_job->recorded;
    }
    pg.pointer_job->thread.join();
    {
        std::lock_guard lock(pg.pointer_job->mutex);
        recorded = pg.pointer_job->recorded;
    }
    pg.pointer_job.reset();
    if (recorded && pg.document) pg.document->show_recorded();
}

// Tells litehtml what the pointer did: at once for a page made in the
// frame, else on the pointer thread (one batch at a time, the next once the
// last is taken). When the page's styles changed it is laid out and recorded again.
void tell_pointer(App &app, HtmlViewPage &pg) {
    if (pg.pointer_events.empty() || pg.pointer_job || !pg.document) return;
    auto events = std::exchange(pg.pointer_events, {});
    if (!pg.document_large) {
        bool changed = false;
        for (const auto &e : events) changed = pg.document->tell(e.what, e.at) || changed;
        if (changed) pg.document->relayout();
        return;
    }
    auto job = std::make_shared<HtmlPointerJob>();
    job->thread = std::thread([job = job.get(), doc = pg.document.get(), events = std::move(events),
                               wake = app.repaint] {
        ::pthread_setname_np(::pthread_self(), "corvidmail");
        const auto reading = reading_fonts();
        bool changed = false;
        for (const auto &e : events) changed = doc->tell(e.what, e.at) || changed;
        if (changed) doc->record_again();
        {
            std::lock_guard lock(job->mutex);
            job->finished = true;
            job->recorded = changed;
        }
        if (wake) wake();
    });
    pg.pointer_job = std::move(job);
}

// Does what the links clicked since the last call ask, in their order.
void follow_clicks(App &app, HtmlViewPage &pg) {
    std::vector<std::string> links;
    {
        std::lock_guard lock(pg.clicks->mutex);
        links.swap(pg.clicks->links);
    }
    for (const std::string &url : links)
        handle_web_view_link(url, *app.html_view.link_mutex, *app.html_view.link_slot, app.open_url);
}

// Puts a made document in place; a failure is the view's failure for the
// rest of the run. A document of another page starts at its top, unselected.
void install_document(App &app, HtmlViewPage &pg, Result<std::unique_ptr<HtmlDocument>> doc, bool fresh,
                      bool large) {
    HtmlViewHost &host = app.html_view;
    pg.pointer = ImVec2(-1e9f, -1e9f);
    if (fresh) start_over(pg);
    retire_document(pg);
    if (!doc) {
        write_log("HTML view: " + doc.error());
        host.last_error = doc.error();
        return;
    }
    pg.document = std::move(*doc);
    pg.document_large = large;
    // A press still held on the page before (its leading part) is the new
    // page's press, so that its release there is a click as it would have been.
    if (pg.pressed && !pg.dragged) {
        pg.document->point_at(pg.press_at);
        tell_page(pg, HtmlDocument::Pointer::Down, pg.press_at);
    }
}

// A layout still running is not waited for: its document is thrown away when it is done.
void drop_layout(HtmlViewPage &pg) {
    pg.building = pg.lead_shown = false;
    if (!pg.layout) return;
    {
        std::lock_guard lock(pg.layout->mutex);
        pg.layout->dropped = true;
    }
    pg.dropped_layouts.push_back(std::move(pg.layout));
    pg.layout.reset();
}

// Joins the dropped layout threads, and those letting documents go, that are
// done (at once: they have ended).
void reap_layouts(HtmlViewPage &pg) {
    const auto done = [](const std::shared_ptr<HtmlLayoutJob> &job) {
        {
            std::lock_guard lock(job->mutex);
            if (!job->finished) return false;
        }
        job->thread.join();
        return true;
    };
    std::erase_if(pg.dropped_layouts, done);
    std::erase_if(pg.retired, done);
}

// The layout thread's document once it is done, and a page's leading part
// while the whole is still being made.
void take_layout(App &app, HtmlViewPage &pg) {
    if (!pg.layout) return;
    std::unique_ptr<HtmlDocument> lead;
    std::optional<Result<std::unique_ptr<HtmlDocument>>> made;
    bool finished = false;
    {
        std::lock_guard lock(pg.layout->mutex);
        finished = pg.layout->finished;
        if (finished) {
            made = std::move(pg.layout->made);
        } else {
            lead = std::move(pg.layout->lead);
        }
    }
    if (lead) {
        // Shown as the page's own start: the whole page keeps the place the reader got to.
        install_document(app, pg, std::move(lead), pg.layout->fresh, true);
        pg.layout->fresh = false;
        pg.lead_shown = true;
    }
    if (!finished) return;
    pg.layout->thread.join();
    const bool fresh = pg.layout->fresh;
    if (pg.layout->built) {
        pg.built = std::move(*pg.layout->built);
        pg.building = false;
    }
    pg.layout.reset();
    if (!made) return;
    // The selection made in the leading part holds when the whole page's
    // text starts with the same characters; else it starts over.
    if (std::exchange(pg.lead_shown, false) && pg.document &&
        !(*made && (**made)->text().starts_with(pg.document->text()))) {
        pg.anchor = pg.focus = 0;
        pg.pressed = pg.dragged = false;
    }
    install_document(app, pg, std::move(*made), fresh, true);
}

// What the layout thread builds the page from, when the body is large.
struct PageSource {
    std::string body;
    bool dark = false, images = false;
    std::optional<size_t> html_start;
};

// Makes the document for the built page at `width`: at once for a page of
// up to kLayoutThreadBytes, else on a layout thread while the page drawn
// before stays; with a `source`, that thread builds the page first. A
// document still being made for an older request is dropped.
void create_document(App &app, HtmlViewPage &pg, int width, int height, bool fresh,
                     std::optional<PageSource> source = std::nullopt) {
    HtmlViewHost &host = app.html_view;
    if (!pg.created_dark) pg.created_dark = app.settings.dark;
    HtmlDocumentHooks hooks;
    hooks.on_link = [clicks = pg.clicks](const std::string &url) {
        std::lock_guard lock(clicks->mutex);
        clicks->links.push_back(url);
    };
    hooks.textures = host.textures;
    hooks.picture_bytes = [remote = pg.remote](const std::string &url) { return remote_bytes(*remote, url, false); };
    hooks.style_sheet = [remote = pg.remote](const std::string &url) { return remote_bytes(*remote, url, true); };
    const Rgba background = *pg.created_dark ? rgb(0x1E1F22) : rgb(0xFFFFFF);
    ++pg.creations;
    pg.laid_width = width;
    // A page still being made for another message stays another message's.
    if (pg.layout && pg.layout->fresh) fresh = true;
    drop_layout(pg);
    if (!source && pg.built.size() <= kLayoutThreadBytes) {
        install_document(app, pg,
                         HtmlDocument::create(pg.built, html_fonts(), background, width, height, std::move(hooks)),
                         fresh, false);
        return;
    }
    // The fonts get no glyph while the thread measures with them (it holds
    // reading_fonts()); they are made again only after html_view_drop_fonts joined it.
    auto job = std::make_shared<HtmlLayoutJob>();
    job->fresh = fresh;
    pg.building = source.has_value();
    std::string page = source ? std::string() : pg.built;
    job->thread = std::thread([job = job.get(), page = std::move(page), source = std::move(source),
                               build = pg.build_page, fonts = html_fonts(), background, width, height,
                               hooks = std::move(hooks), gate = pg.layout_gate, whole_gate = pg.whole_gate,
                               wake = app.repaint]() mutable {
        ::pthread_setname_np(::pthread_self(), "corvidmail");
        if (gate) gate();
        // The window's thread adds no glyph while this one measures.
        auto reading = reading_fonts();
        // The page laid out as the whole, when it is not `page` itself.
        std::optional<std::string> joined;
        if (source) {
            page = build(source->body, source->dark, source->images, source->html_start);
            // Another message's large page: its start is shown while the rest is laid out.
            if (const auto cut = html_lead_cut(page, kLeadBytes)) {
                auto lead = HtmlDocument::create(std::string_view(page).substr(0, *cut), fonts, background, width,
                                                 height, hooks);
                if (lead) {
                    // Cut inside a table: the whole page continues the
                    // leading part's grid, so that its rows stay where they are shown.
                    if (const auto grid = (*lead)->last_table_grid()) joined = html_join_rest(page, *cut, *grid);
                    {
                        std::lock_guard lock(job->mutex);
                        if (!job->dropped) job->lead = std::move(*lead);
                    }
                    if (wake) wake();
                }
                // The leading part's glyphs may come while the rest waits.
                reading.unlock();
                if (whole_gate) whole_gate();
                reading.lock();
            }
        }
        auto made = HtmlDocument::create(joined ? std::string_view(*joined) : std::string_view(page), fonts,
                                         background, width, height, std::move(hooks));
        joined.reset();
        reading.unlock();
        std::unique_ptr<HtmlDocument> unshown;
        bool dropped = false;
        {
            std::lock_guard lock(job->mutex);
            job->finished = true;
            unshown = std::move(job->lead);
            dropped = job->dropped;
            if (!dropped) {
                job->made = std::move(made);
                if (source) job->built = std::move(page);
            }
        }
        // A dropped document, or a leading part never shown, goes here, on
        // this thread, nothing drawn from it; a dropped whole page's memory
        // goes back to the system.
        unshown.reset();
        if (dropped) {
            if (made) made->reset();
            ::malloc_trim(0);
        }
        if (wake) wake();
    });
    pg.layout = std::move(job);
}

// Whether glyphs came that the shown document was laid out without (its
// text measured with the box's width); not while another layout is on its way.
bool glyphs_came(const HtmlViewPage &pg) {
    return pg.document && !pg.layout && pg.document->lacks_glyphs() &&
           pg.document->glyph_generation() != atlas_glyph_generation();
}

void clamp_scroll(HtmlViewPage &pg, const ImRect &view) {
    const float max_y = std::max(0.f, float(pg.document->height()) - view.GetHeight());
    const float max_x = std::max(0.f, float(pg.document->width()) - view.GetWidth());
    pg.scroll_y = std::clamp(pg.scroll_y, 0.f, max_y);
    pg.scroll_x = std::clamp(pg.scroll_x, 0.f, max_x);
}

void copy_selection(const HtmlViewPage &pg) {
    const std::string &text = pg.document->text();
    const size_t lo = std::min({pg.anchor, pg.focus, text.size()}), hi = std::min(std::max(pg.anchor, pg.focus), text.size());
    if (lo < hi) ImGui::SetClipboardText(text.substr(lo, hi - lo).c_str());
}

// The scroll bars' rectangles: track and thumb, vertical then horizontal.
struct Bars {
    bool vertical = false, horizontal = false;
    ImRect v_track, v_thumb, h_track, h_thumb;
};

Bars bars_of(const HtmlViewPage &pg, const ImRect &view) {
    Bars b;
    const float page_h = float(pg.document->height()), page_w = float(pg.document->width());
    b.vertical = page_h > view.GetHeight();
    b.horizontal = page_w > view.GetWidth();
    if (b.vertical) {
        b.v_track = ImRect(ImVec2(view.Max.x - kBar, view.Min.y), ImVec2(view.Max.x, view.Max.y - (b.horizontal ? kBar : 0)));
        const float len = std::max(20.f, b.v_track.GetHeight() * view.GetHeight() / page_h);
        const float room = b.v_track.GetHeight() - len, max_scroll = page_h - view.GetHeight();
        const float y = b.v_track.Min.y + (max_scroll > 0 ? room * pg.scroll_y / max_scroll : 0);
        b.v_thumb = ImRect(ImVec2(b.v_track.Min.x + 2, y), ImVec2(b.v_track.Max.x - 2, y + len));
    }
    if (b.horizontal) {
        b.h_track = ImRect(ImVec2(view.Min.x, view.Max.y - kBar), ImVec2(view.Max.x - (b.vertical ? kBar : 0), view.Max.y));
        const float len = std::max(20.f, b.h_track.GetWidth() * view.GetWidth() / page_w);
        const float room = b.h_track.GetWidth() - len, max_scroll = page_w - view.GetWidth();
        const float x = b.h_track.Min.x + (max_scroll > 0 ? room * pg.scroll_x / max_scroll : 0);
        b.h_thumb = ImRect(ImVec2(x, b.h_track.Min.y + 2), ImVec2(x + len, b.h_track.Max.y - 2));
    }
    return b;
}

// The pointer, the wheel and the keys of this frame.
void take_input(App &app, HtmlViewPage &pg, const ImRect &view, bool hovered) {
    ImGuiIO &io = ImGui::GetIO();
    HtmlDocument &doc = *pg.document;
    const ImVec2 mouse = io.MousePos;
    const bool over = hovered && view.Contains(mouse);
    const ImVec2 at(mouse.x - view.Min.x + pg.scroll_x, mouse.y - view.Min.y + pg.scroll_y);
    const Bars bars = bars_of(pg, view);
    const bool menu_open = ImGui::IsPopupOpen(ImGui::GetID(kMenuId), ImGuiPopupFlags_None);
    const bool on_bar = (bars.vertical && bars.v_track.Contains(mouse)) || (bars.horizontal && bars.h_track.Contains(mouse));

    // A press anywhere else ends the page's hold on the keyboard, and so does
    // the keyboard focus moved to an item (Space would act on both).
    for (int b = 0; b < 3; ++b)
        if (ImGui::IsMouseClicked(b) && !over && !menu_open) pg.focused = false;
    if (keyboard_focus_shown()) pg.focused = false;

    if (over) {
        if (io.KeyShift && io.MouseWheelH == 0) {
            pg.scroll_x -= io.MouseWheel * kWheelStep;
        } else {
            pg.scroll_y -= io.MouseWheel * kWheelStep;
            pg.scroll_x -= io.MouseWheelH * kWheelStep;
        }
    }

    // The scroll bars: a press on a thumb drags it, on the track pages.
    if (over && on_bar && ImGui::IsMouseClicked(0)) {
        if (bars.vertical && bars.v_track.Contains(mouse)) {
            if (bars.v_thumb.Contains(mouse)) {
                pg.bar_held = 1, pg.bar_grab = mouse.y - bars.v_thumb.Min.y;
            } else {
                pg.scroll_y += (mouse.y < bars.v_thumb.Min.y ? -1.f : 1.f) * view.GetHeight() * 0.9f;
            }
        } else if (bars.horizontal) {
            if (bars.h_thumb.Contains(mouse)) {
                pg.bar_held = 2, pg.bar_grab = mouse.x - bars.h_thumb.Min.x;
            } else {
                pg.scroll_x += (mouse.x < bars.h_thumb.Min.x ? -1.f : 1.f) * view.GetWidth() * 0.9f;
            }
        }
    }
    if (pg.bar_held && !io.MouseDown[0]) pg.bar_held = 0;
    if (pg.bar_held == 1) {
        const float room = bars.v_track.GetHeight() - bars.v_thumb.GetHeight();
        const float max_scroll = float(doc.height()) - view.GetHeight();
        if (room > 0) pg.scroll_y = (mouse.y - pg.bar_grab - bars.v_track.Min.y) / room * max_scroll;
    } else if (pg.bar_held == 2) {
        const float room = bars.h_track.GetWidth() - bars.h_thumb.GetWidth();
        const float max_scroll = float(doc.width()) - view.GetWidth();
        if (room > 0) pg.scroll_x = (mouse.x - pg.bar_grab - bars.h_track.Min.x) / room * max_scroll;
    }

    // The page learns where the pointer is only when it moved; litehtml only
    // when it came over another element of a page with `:hover` rules.
    if (over && !on_bar && !pg.bar_held) {
        if (at.x != pg.pointer.x || at.y != pg.pointer.y) {
            if (doc.point_at(at)) tell_page(pg, HtmlDocument::Pointer::Over, at);
            pg.pointer = at;
        }
    } else if (pg.pointer.x > -1e8f && !pg.pressed) {
        if (doc.point_away()) tell_page(pg, HtmlDocument::Pointer::Leave);
        pg.pointer = ImVec2(-1e9f, -1e9f);
    }

    // The primary button: a click follows a link; a drag selects; a double click selects a word.
    if (over && !on_bar && ImGui::IsMouseClicked(0)) {
        pg.focused = true;
        pg.pressed = true;
        pg.dragged = false;
        pg.press_at = at;
        if (io.MouseClickedCount[0] >= 2) {
            const auto [from, to] = doc.word_at(doc.offset_at(at));
            pg.anchor = from, pg.focus = to;
            pg.dragged = true;  // no click on the second press
        } else {
            pg.anchor = pg.focus = doc.offset_at(at);
            doc.point_at(at);
            tell_page(pg, HtmlDocument::Pointer::Down, at);
        }
    }
    if (pg.pressed && io.MouseDown[0]) {
        if (!pg.dragged && (std::fabs(at.x - pg.press_at.x) > kDragSlop || std::fabs(at.y - pg.press_at.y) > kDragSlop))
            pg.dragged = true;
        if (pg.dragged && io.MouseClickedCount[0] < 2) pg.focus = doc.offset_at(at);
        // Dragging past an edge scrolls the page.
        if (pg.dragged && mouse.y > view.Max.y) pg.scroll_y += mouse.y - view.Max.y;
        if (pg.dragged && mouse.y < view.Min.y) pg.scroll_y -= view.Min.y - mouse.y;
    }
    if (pg.pressed && ImGui::IsMouseReleased(0)) {
        pg.pressed = false;
        if (!pg.dragged) {
            tell_page(pg, HtmlDocument::Pointer::Up, at);
        } else {
            doc.point_away();
            tell_page(pg, HtmlDocument::Pointer::Leave);
            pg.pointer = ImVec2(-1e9f, -1e9f);
        }
    }

    // The right button opens the page's menu.
    if (over && !on_bar && ImGui::IsMouseClicked(1)) {
        pg.focused = true;
        if (at.x != pg.pointer.x || at.y != pg.pointer.y) {
            if (doc.point_at(at)) tell_page(pg, HtmlDocument::Pointer::Over, at);
            pg.pointer = at;
        }
        pg.menu_link = doc.link_at_pointer();
        ImGui::OpenPopupEx(ImGui::GetID(kMenuId), ImGuiPopupFlags_None);
    }

    // Over a link: the hand, and the nearest title as a tooltip.
    if (over && !on_bar && !pg.bar_held && !pg.pressed) {
        if (doc.cursor() == "pointer") ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (const auto title = doc.title_at_pointer(); title && !title->empty()) {
            ImGui::BeginTooltip();
            text_label(*title);
            ImGui::EndTooltip();
        }
    }

    // The keys, while the page holds the keyboard.
    if (pg.focused) {
        const bool ctrl = io.KeyCtrl;
        if (ctrl && ImGui::IsKeyPressed(SDL_SCANCODE_A, false)) pg.anchor = 0, pg.focus = doc.text().size();
        if (ctrl && ImGui::IsKeyPressed(SDL_SCANCODE_C, false)) copy_selection(pg);
        if (ImGui::IsKeyPressed(SDL_SCANCODE_DOWN)) pg.scroll_y += kLineStep;
        if (ImGui::IsKeyPressed(SDL_SCANCODE_UP)) pg.scroll_y -= kLineStep;
        if (ImGui::IsKeyPressed(SDL_SCANCODE_RIGHT)) pg.scroll_x += kLineStep;
        if (ImGui::IsKeyPressed(SDL_SCANCODE_LEFT)) pg.scroll_x -= kLineStep;
        if (ImGui::IsKeyPressed(SDL_SCANCODE_PAGEDOWN) || (!ctrl && ImGui::IsKeyPressed(SDL_SCANCODE_SPACE)))
            pg.scroll_y += view.GetHeight() * 0.9f;
        if (ImGui::IsKeyPressed(SDL_SCANCODE_PAGEUP)) pg.scroll_y -= view.GetHeight() * 0.9f;
        if (ImGui::IsKeyPressed(SDL_SCANCODE_HOME)) pg.scroll_y = 0;
        if (ImGui::IsKeyPressed(SDL_SCANCODE_END)) pg.scroll_y = float(doc.height());
        if (ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE, false)) pg.focused = false;
    }
    (void)app;
}

void show_menu(HtmlViewPage &pg) {
    const ImGuiID id = ImGui::GetID(kMenuId);
    if (!ImGui::BeginPopupEx(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                     ImGuiWindowFlags_NoSavedSettings))
        return;
    const bool selected = pg.anchor != pg.focus;
    if (show_menu_entry(0xE8C8, tr("Копирай", "Copy"), "Ctrl+C", selected)) {
        copy_selection(pg);
        ImGui::CloseCurrentPopup();
    }
    if (show_menu_entry(0xE8B3, tr("Избери всичко", "Select all"), "Ctrl+A", true)) {
        pg.anchor = 0, pg.focus = pg.document->text().size();
        ImGui::CloseCurrentPopup();
    }
    if (pg.menu_link &&
        show_menu_entry(0xE71B, tr("Копирай адреса на връзката", "Copy link address"), "", true)) {
        ImGui::SetClipboardText(pg.menu_link->c_str());
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void paint(const App &app, const HtmlViewPage &pg, ImDrawList *draw, const ImRect &view) {
    const size_t lo = std::min(pg.anchor, pg.focus), hi = std::max(pg.anchor, pg.focus);
    pg.document->draw(draw, ImVec2(view.Min.x - pg.scroll_x, view.Min.y - pg.scroll_y), view, lo, hi,
                      Rgba{0x33, 0x8F, 0xFF, 0x70});
    const Bars b = bars_of(pg, view);
    const Rgba thumb = app.settings.dark ? rgb(0x55575C) : rgb(0xB0B2B8);
    draw->PushClipRect(view.Min, view.Max, true);
    if (b.vertical) draw->AddRectFilled(b.v_thumb.Min, b.v_thumb.Max, to_imu32(thumb), 4);
    if (b.horizontal) draw->AddRectFilled(b.h_thumb.Min, b.h_thumb.Max, to_imu32(thumb), 4);
    draw->PopClipRect();
}

}  // namespace

std::optional<size_t> html_lead_cut(std::string_view page, size_t lead) {
    constexpr size_t npos = std::string_view::npos;
    const size_t body = page.find("<body>");
    if (body == npos || page.size() - body < lead) return std::nullopt;
    const size_t target = body + 6 + lead;
    // Just after the first closing tag from there.
    const size_t close = page.find("</", target);
    const size_t end = close == npos ? npos : page.find('>', close);
    if (end == npos) return std::nullopt;
    size_t cut = end + 1;
    // Inside a table still open at the cut: back to the start of its last
    // row begun before it (the leading part ends the table there), else
    // before the table.
    int depth = 0;
    size_t outermost = npos, row = npos;
    for (size_t i = page.find('<', body); i < cut; i = page.find('<', i + 1)) {
        if (page.compare(i, 4, "<!--") == 0) {
            i = page.find("-->", i + 4);
            if (i == npos) break;  // a comment runs to the end: nothing more opens
            continue;
        }
        if (tag_at(page, i, "<table")) {
            if (depth++ == 0) outermost = i, row = npos;
        } else if (tag_at(page, i, "</table") && depth > 0) {
            --depth;
        } else if (depth == 1 && tag_at(page, i, "<tr")) {
            row = i;
        }
    }
    if (depth > 0) cut = row != npos ? row : outermost;
    if (cut - body < lead / 8 || page.size() - cut < lead) return std::nullopt;
    // A style sheet further on may restyle what the leading part shows.
    for (size_t i = page.find('<', cut); i != npos; i = page.find('<', i + 1))
        if (tag_at(page, i, "<style") || tag_at(page, i, "<link")) return std::nullopt;
    return cut;
}

std::optional<std::string> html_join_rest(std::string_view page, size_t cut, const HtmlTableGrid &grid) {
    constexpr size_t npos = std::string_view::npos;
    const size_t body = page.find("<body>");
    if (body == npos || cut <= body || cut >= page.size() || !tag_at(page, cut, "<tr")) return std::nullopt;
    // The outermost table open at the cut, with no columns of its own before it.
    int depth = 0;
    size_t table = npos;
    for (size_t i = page.find('<', body); i < cut; i = page.find('<', i + 1)) {
        if (page.compare(i, 4, "<!--") == 0) {
            i = page.find("-->", i + 4);
            if (i == npos) return std::nullopt;
            continue;
        }
        if (tag_at(page, i, "<table")) {
            if (depth++ == 0) table = i;
        } else if (tag_at(page, i, "</table") && depth > 0) {
            --depth;
        } else if (depth == 1 && (tag_at(page, i, "<col") || tag_at(page, i, "<colgroup"))) {
            return std::nullopt;
        }
    }
    const size_t opened = table == npos ? npos : tag_end(page, table);
    if (depth != 1 || opened == npos || opened > cut) return std::nullopt;
    // The cells of the first row after the cut (not those of tables inside
    // them): where each one's tag name ends. One spanning rows or columns
    // (or whose tag says "span" at all) would not fit the grid.
    std::vector<size_t> cells;
    int inner = 0;
    for (size_t i = page.find('<', cut + 1); i != npos; i = page.find('<', i + 1)) {
        if (page.compare(i, 4, "<!--") == 0) {
            i = page.find("-->", i + 4);
            if (i == npos) return std::nullopt;
            continue;
        }
        if (tag_at(page, i, "<table")) {
            ++inner;
        } else if (tag_at(page, i, "</table")) {
            if (inner-- == 0) break;
        } else if (inner == 0) {
            if (tag_at(page, i, "<tr") || tag_at(page, i, "</tr") || tag_at(page, i, "<tbody") ||
                tag_at(page, i, "</tbody") || tag_at(page, i, "<tfoot") || tag_at(page, i, "</tfoot"))
                break;
            if (tag_at(page, i, "<td") || tag_at(page, i, "<th")) {
                const size_t end = tag_end(page, i);
                if (end == npos) return std::nullopt;
                for (size_t k = i; k + 4 <= end; ++k)
                    if (starts_folded(page.substr(k), "span")) return std::nullopt;
                cells.push_back(i + 3);
            }
        }
    }
    if (cells.size() != grid.columns.size()) return std::nullopt;
    // The first table keeps its tag (marked) and ends at the cut, without a
    // bottom border, padding or margin; the second opens with the same tag
    // (marked), without a top border or padding, its first row where the
    // first table's next row would have been.
    std::string rules = fmt::format(
        "table[data-corvid-part=\"lead\"]{{border-bottom-width:0 !important;padding-bottom:0 !important;"
        "margin-bottom:0 !important}}"
        "table[data-corvid-part=\"rest\"]{{border-top-width:0 !important;padding-top:0 !important;"
        "margin-top:{}px !important}}",
        grid.join_margin);
    for (size_t k = 0; k < grid.columns.size(); ++k)
        rules += fmt::format("[data-corvid-column=\"{}\"]{{width:{}px !important}}", k, grid.columns[k]);
    std::string out;
    out.reserve(page.size() + 2 * (opened - table) + rules.size() + 32 * cells.size() + 96);
    const auto marked_tag = [&](std::string_view part) {
        out.append(page.substr(table, 6));
        out += " data-corvid-part=\"";
        out += part;
        out += '"';
        out.append(page.substr(table + 6, opened - table - 6));
    };
    out.append(page.substr(0, table));
    marked_tag("lead");
    out.append(page.substr(opened, cut - opened));
    out += "</table><style>";
    out += rules;
    out += "</style>";
    marked_tag("rest");
    size_t from = cut;
    for (size_t k = 0; k < cells.size(); ++k) {
        out.append(page.substr(from, cells[k] - from));
        out += fmt::format(" data-corvid-column=\"{}\"", k);
        from = cells[k];
    }
    out.append(page.substr(from));
    return out;
}

uint64_t html_content_key(std::string_view body) {
    SipHash13 h;
    char length[8];
    const uint64_t n = body.size();
    for (int i = 0; i < 8; ++i) length[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    h.add(std::string_view(length, 8));
    const bool whole = body.size() <= 200 || (static_cast<unsigned char>(body[200]) & 0xC0) == 0x80;
    h.add(whole ? body : body.substr(0, 200));
    h.add("\xFF");
    return h.finish();
}

void handle_web_view_link(std::string_view address, std::mutex &slot_mutex, std::optional<std::string> &slot,
                          const std::function<void(const std::string &)> &open_url) {
    if (address.size() < 7) return;
    if (starts_folded(address, "mailto:")) {
        std::lock_guard lock(slot_mutex);
        slot = std::string(address);
        return;
    }
    size_t scheme = 0;
    if (starts_folded(address, "http://")) {
        scheme = 4;
    } else if (starts_folded(address, "https://")) {
        scheme = 5;
    }
    if (!scheme || !open_url) return;
    // The opener takes web addresses with the scheme in lower case; the rest stays as written.
    std::string url(address);
    for (size_t i = 0; i < scheme; ++i) url[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    open_url(url);
}

void update_web_view(App &app, HtmlViewRequest &r) {
    HtmlViewHost &host = app.html_view;
    if (app.html_view_failed || host.last_error || !r.draw) return;
    HtmlViewPage &pg = page_of(host);
    const bool dark = app.settings.dark;
    const uint64_t key = html_content_key(r.body_html);
    const ImRect view(ImVec2(r.left, r.top), ImVec2(std::max(r.left, r.right), std::max(r.top, r.bottom)));
    const int width = std::max(1, static_cast<int>(std::floor(view.GetWidth())));
    const int height = std::max(1, static_cast<int>(std::floor(view.GetHeight())));
    reap_layouts(pg);
    take_pointer_job(pg, false);
    follow_clicks(app, pg);
    take_layout(app, pg);
    const bool fresh = host.shown_id != r.message_id || host.shown_dark != dark || host.shown_images != r.images ||
                       host.shown_key != key ||
                       (pg.built.empty() && !pg.building && host.too_deep_id != r.message_id);
    bool waiting = false;  // a layout still running holds back what came
    if (fresh) {
        if (host.shown_id != r.message_id || host.shown_images != r.images) {
            // Another message, or the images decision changed: what the old
            // page fetched is not this one's, and its fetches are left behind.
            ++pg.fetch_page;
            pg.remote = std::make_shared<HtmlRemote>();
            pg.asked.clear();
            pg.sheets_asked = 0;
        }
        pg.sheet_arrived = pg.picture_arrived = false;
        host.shown_id = r.message_id;
        host.shown_dark = dark;
        host.shown_images = r.images;
        host.shown_key = key;
        pg.built.clear();
        const std::string_view own = r.html_start && *r.html_start <= r.body_html.size()
                                         ? std::string_view(r.body_html).substr(*r.html_start)
                                         : std::string_view();
        if (estimated_depth(own) > kMaxHtmlViewDepth) {
            // Never handed to litehtml; the reader shows this message as text.
            host.too_deep_id = r.message_id;
            drop_layout(pg);
            retire_document(pg);
            start_over(pg);
            return;
        }
        ++pg.builds;
        if (r.body_html.size() > kLayoutThreadBytes) {
            create_document(app, pg, width, height, true,
                            PageSource{r.body_html, dark, r.images, r.html_start});
        } else {
            pg.built = pg.build_page(r.body_html, dark, r.images, r.html_start);
            create_document(app, pg, width, height, true);
        }
    } else if (pg.building) {
        // What arrives meanwhile waits for the page being built.
    } else if (pg.layout) {
        // A large page is being laid out again: a newer width or sheet waits
        // for it (one layout per frame of a resize would each hold a whole
        // document at once), and is laid out when it is done.
        waiting = true;
    } else if (!pg.built.empty() &&
               (width != pg.laid_width || pg.sheet_arrived ||
                (pg.picture_arrived && pg.built.size() > kLayoutThreadBytes) || glyphs_came(pg))) {
        // A new width, a style sheet came, or glyphs the layout lacked: the
        // page is made again (and a large page for a picture too, rather than
        // laid out on this thread).
        create_document(app, pg, width, height, false);
    } else if (pg.document && pg.picture_arrived) {
        // A picture came: its size is known now.
        take_pointer_job(pg, true);
        pg.document->relayout();
        pg.pointer = ImVec2(-1e9f, -1e9f);
    }
    if (!pg.building && !waiting) pg.sheet_arrived = pg.picture_arrived = false;
    ask_remote(app, pg, r.images);
    if (!pg.document) return;
    clamp_scroll(pg, view);
    take_input(app, pg, view, r.hovered);
    tell_pointer(app, pg);
    follow_clicks(app, pg);
    clamp_scroll(pg, view);
    paint(app, pg, r.draw, view);
    show_menu(pg);
}

HtmlViewPage::~HtmlViewPage() {
    if (pointer_job) pointer_job->thread.join();
    drop_layout(*this);
    for (const auto &job : dropped_layouts) job->thread.join();
    for (const auto &job : retired) job->thread.join();
}

void html_view_drop_fonts(App &app) {
    if (!app.html_view.page) return;
    HtmlViewPage &pg = *app.html_view.page;
    if (pg.layout && pg.layout->fresh) start_over(pg);
    drop_layout(pg);
    for (const auto &job : pg.dropped_layouts) job->thread.join();
    pg.dropped_layouts.clear();
    for (const auto &job : pg.retired) job->thread.join();
    pg.retired.clear();
    take_pointer_job(pg, true);
    pg.pointer_events.clear();
    // Its runs name the old fonts: made again at the next frame.
    pg.document.reset();
    pg.laid_width = 0;
}

bool html_view_abandon(App &app) {
    if (!app.html_view.page) return false;
    HtmlViewPage &pg = *app.html_view.page;
    // Only a large page has threads; even done, its documents take a while to take apart.
    if (pg.layout || !pg.dropped_layouts.empty() || !pg.retired.empty() || pg.pointer_job || pg.document_large) {
        drop_layout(pg);
        return true;
    }
    html_view_drop_fonts(app);
    return false;
}

void take_page_resource(App &app, event::PageResourceFetched fetched) {
    if (!app.html_view.page) return;
    HtmlViewPage &pg = *app.html_view.page;
    // An answer for a page no longer shown, or to a question it never asked, is dropped.
    if (fetched.page != pg.fetch_page) return;
    const auto asked = pg.asked.find(fetched.url);
    if (asked == pg.asked.end()) return;
    const bool came = fetched.bytes.has_value();
    {
        std::lock_guard lock(pg.remote->mutex);
        if (!pg.remote->arrived.try_emplace(fetched.url, std::move(fetched.bytes)).second) return;
    }
    if (came) (asked->second ? pg.sheet_arrived : pg.picture_arrived) = true;
}

bool html_view_has_focus(const App &app) { return app.html_view.page && app.html_view.page->focused; }

bool popup_open_besides_html_view() {
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    // The menu's id as it is made in the frame's top level, where the view runs.
    const ImGuiID menu = g.CurrentWindow ? g.CurrentWindow->GetID(kMenuId) : 0;
    for (const ImGuiPopupData &p : g.OpenPopupStack)
        if (p.PopupId != menu) return true;
    return false;
}

}  // namespace corvid
