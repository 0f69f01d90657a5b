// The new-mail pop-up: an override-redirect X window drawn with Xft (DejaVu
// Sans) on its own thread and display connection, and the sound.
#include "platform/new_mail_alert.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <X11/Xatom.h>
#include <X11/cursorfont.h>

#include "base/avatar_initials.h"
#include "base/text.h"
#include "base/unicode_case.h"
#include "platform/desktop_signals.h"
#include "platform/sound.h"
#include "platform/x11_api.h"

namespace corvid {

namespace {

// Turns a new-mail alert into a small window that closes on a click, on a close message or after
// eight seconds. show_new_mail_alert builds a record and hands it to a detached thread, which
// opens its own display, asks the previous pop-up to close, places and maps its window, and then
// alternates between draining X events and waiting. POPUP_WINDOW, POPUP_PAINTED and POPUP_OPEN_ID
// carry window ids and the clicked message out of that thread. The two observers are guarded by
// this mutex, while X work is serialized by g_popup_x_mutex.
std::mutex g_observer_mutex;
std::function<void(const NewMailAlert &)> g_observer;
std::function<void(const std::vector<std::string> &)> g_text_observer;
// Raised before a thread is started and lowered when its body ends, so a pop-up still waiting for
// the X lock is counted too.
std::atomic<int> g_popups_running{0};
// Xlib's extensions (the cursor's and Xft's rendering, RandR) and Xft keep
// process-wide state they do not guard on their own: Xft's FreeType library
// and font cache, and the lists of displays each extension serves, which
// opening and closing a display change. Pop-up threads, two at once when a
// second alert replaces the first, hold this lock for all their X work but
// the wait for events.
std::mutex g_popup_x_mutex;

// sender_colour reduces its hash modulo 6, so that number must follow the length of this table.
constexpr uint32_t kAvatarColours[6] = {0xE06C2A, 0x3A8DDE, 0x3DA86B, 0x9B6BDF, 0xD94F70, 0x2BA5A5};
constexpr uint32_t kAccent = 0xFF7900;
constexpr auto kLifetime = std::chrono::seconds(8);
constexpr const char *kCloseMessage = "_CORVID_POPUP_CLOSE";

// Gives a sender the same colour whatever the letter case. The unsigned hash wraps without harm;
// for "a" it is 5381 * 33 = 177573, xor 97 = 177604, and 177604 % 6 = 4 picks 0xD94F70.
uint32_t sender_colour(const std::string &sender) {
    uint32_t h = 5381;
    for (unsigned char b : unicode_lower(sender)) h = (h * 33) ^ b;
    return kAvatarColours[h % 6];
}

// A length scaled by the pop-up's size, truncated toward zero.
int scaled(float length, float s) { return static_cast<int>(length * s); }

XftColor colour(const XDisplay &d, Visual *visual, Colormap map, uint32_t rgb) {
    XRenderColor rc;
    // XRender channels have 16 bits; times 257 repeats the byte, so 0xE0 becomes 0xE0E0 and 0xFF
    // reaches the full 0xFFFF.
    rc.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    rc.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    rc.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    rc.alpha = 0xFFFF;
    XftColor c{};
    d.api().ColorAllocValue(d.get(), visual, map, &rc, &c);
    return c;
}

// The work area: _NET_WORKAREA's first rectangle (the whole screen without
// one), clipped to the primary RandR output when there is one.
ScreenRect work_area(const XDisplay &d) {
    const X11Api &x = d.api();
    Display *dpy = d.get();
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    ScreenRect area{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (x.GetWindowProperty(dpy, root, x.InternAtom(dpy, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL, &type,
                            &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count >= 4) {
            // Xlib returns format 32 items as an array of long, even where long has 64 bits, so
            // reading them as int32_t would give wrong numbers.
            const long *v = reinterpret_cast<const long *>(data);
            if (v[2] > 0 && v[3] > 0)
                area = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
        }
        x.Free(data);
    }
    // The RandR entry points may be absent; the work area is then used without clipping.
    if (!x.GetScreenResourcesCurrent) return area;
    XRRScreenResources *res = x.GetScreenResourcesCurrent(dpy, root);
    if (!res) return area;
    if (const RROutput primary = x.GetOutputPrimary(dpy, root)) {
        if (XRROutputInfo *out = x.GetOutputInfo(dpy, res, primary)) {
            if (out->crtc) {
                if (XRRCrtcInfo *crtc = x.GetCrtcInfo(dpy, res, out->crtc)) {
                    // Intersects the two rectangles: a work area of 3840x1040 at 0,0 and a primary
                    // monitor of 1920x1080 at 1920,0 give 1920x1040 at 1920,0. When they do not
                    // overlap, the work area stays as it was.
                    const int left = std::max(area.x, crtc->x), top = std::max(area.y, crtc->y);
                    const int right = std::min(area.x + area.width, crtc->x + static_cast<int>(crtc->width));
                    const int bottom = std::min(area.y + area.height, crtc->y + static_cast<int>(crtc->height));
                    if (right > left && bottom > top) area = {left, top, right - left, bottom - top};
                    x.FreeCrtcInfo(crtc);
                }
            }
            x.FreeOutputInfo(out);
        }
    }
    x.FreeScreenResources(res);
    return area;
}

// The resource database's Xft.dpi, else 96.
int screen_dpi(const XDisplay &d) {
    const char *db = d.api().ResourceManagerString(d.get());
    if (!db) return 96;
    const std::string_view text(db);
    for (size_t at = 0; at < text.size();) {
        // Without a final line feed find gives npos, which min turns into the text's end; at then
        // passes the end and the loop stops.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("Xft.dpi:")) continue;
        const std::string value(line.substr(8));
        char *stop = nullptr;
        const double dpi = std::strtod(value.c_str(), &stop);
        // A value that is no number or out of range does not end the search; a later Xft.dpi line
        // may still supply one. Fractions are cut off, so 120.9 gives 120.
        if (stop != value.c_str() && dpi > 0 && dpi < 10000) return static_cast<int>(dpi);
    }
    return 96;
}

// Draws one record into one window. Fonts and colours gathered while painting are released in the
// destructor, so a Painter must go before its window and display do. It takes no X lock itself:
// the caller holds g_popup_x_mutex during construction, painting and destruction.
class Painter {
public:
    Painter(const XDisplay &d, Window win, int w, int h) : d_(d), x_(d.api()), win_(win), w_(w), h_(h) {
        Display *dpy = d.get();
        const int screen = DefaultScreen(dpy);
        visual_ = DefaultVisual(dpy, screen);
        map_ = DefaultColormap(dpy, screen);
        draw_ = x_.DrawCreate(dpy, win, visual_, map_);
    }
    ~Painter() {
        for (XftFont *f : fonts_) x_.FontClose(d_.get(), f);
        for (XftColor &c : colours_) x_.ColorFree(d_.get(), visual_, map_, &c);
        if (draw_) x_.DrawDestroy(draw_);
    }
    Painter(const Painter &) = delete;
    Painter &operator=(const Painter &) = delete;

    void paint(const NewMailPopup &p) {
        if (!draw_) return;
        Display *dpy = d_.get();
        // The layout is written for a height of 104 pixels and scaled from there: at 144 dpi the
        // window is 156 high, s is 1.5, and the 4-pixel accent bar becomes 6 wide.
        const float s = static_cast<float>(h_) / 104.0f;
        x_.DrawRect(draw_, &col(0x1F2223), 0, 0, static_cast<unsigned>(w_), static_cast<unsigned>(h_));
        x_.DrawRect(draw_, &col(kAccent), 0, 0, static_cast<unsigned>(scaled(4, s)), static_cast<unsigned>(h_));
        const int r = scaled(22, s), cx = scaled(42, s), cy = h_ / 2;
        GC gc = x_.CreateGC(dpy, win_, 0, nullptr);
        x_.SetForeground(dpy, gc, col(p.avatar_rgb).pixel);
        // Arc angles are counted in 64ths of a degree, so 360 * 64 is the full circle. It is
        // filled before the avatar text, which has to lie on top.
        x_.FillArc(dpy, win_, gc, cx - r, cy - r, static_cast<unsigned>(2 * r), static_cast<unsigned>(2 * r), 0, 360 * 64);
        x_.FreeGC(dpy, gc);
        XftFont *bold = font(true, scaled(15, s));
        draw_centred(p.avatar_text, bold, cx - r, cy - r, cx + r, cy + r, 0xFFFFFF);
        const int left = scaled(76, s), right = w_ - scaled(12, s);
        draw_line(p.title, bold, left, scaled(14, s), right, scaled(38, s), 0xF0F0F0);
        draw_line(p.text, font(false, scaled(13.5f, s)), left, scaled(38, s), right, scaled(62, s), 0xDCD8D8);
        draw_line("Corvid Mail · " + p.account, font(false, scaled(12, s)), left, scaled(64, s), right, scaled(88, s),
                  0x888B8C);
        x_.Flush(dpy);
        std::function<void(const std::vector<std::string> &)> observer;
        {
            // The observer is copied under the lock and called after it is released, so it may
            // replace itself without a deadlock. It still runs under g_popup_x_mutex and must not
            // wait for another pop-up to make progress.
            std::lock_guard lock(g_observer_mutex);
            observer = g_text_observer;
        }
        if (observer) observer(drawn_);
        drawn_.clear();
    }

private:
    XftColor &col(uint32_t rgb) {
        // Each call allocates a new entry, even for a colour used before. Growing the deque at its
        // end leaves earlier references valid, which a vector would not.
        colours_.push_back(colour(d_, visual_, map_, rgb));
        return colours_.back();
    }
    XftFont *font(bool bold, int pixels) {
        const std::string name =
            std::string("DejaVu Sans:") + (bold ? "bold:" : "") + "pixelsize=" + std::to_string(std::max(pixels, 1));
        XftFont *f = x_.FontOpenName(d_.get(), DefaultScreen(d_.get()), name.c_str());
        // A font that failed to open is not kept for closing; the null goes back to the caller,
        // and draw_line and draw_centred then draw nothing.
        if (f) fonts_.push_back(f);
        return f;
    }
    int width(XftFont *f, const std::string &text) {
        XGlyphInfo g{};
        x_.TextExtentsUtf8(d_.get(), f, reinterpret_cast<const FcChar8 *>(text.data()), static_cast<int>(text.size()),
                           &g);
        // The advance, not the inked width: it includes trailing blanks and is where following
        // text would start.
        return g.xOff;
    }
    // The text as one line of at most `room` pixels: cut at a character
    // boundary and ended with "…" when it is longer.
    std::string fit(XftFont *f, std::string text, int room) {
        for (char &c : text)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        if (width(f, text) <= room) return text;
        std::vector<size_t> cuts;  // byte offsets of character starts, then the end
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are no place to cut. Six
        // two-byte letters give the cuts 0, 2, 4, 6, 8, 10 and 12.
        for (size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
        cuts.push_back(text.size());
        const auto cut = [&](size_t chars) { return text.substr(0, cuts[chars]) + "…"; };
        // The most characters that fit with the ellipsis after them.
        size_t lo = 0, hi = cuts.size() - 2;
        while (lo < hi) {
            // Rounding up keeps the search moving: with lo 4 and hi 5, rounding down would try 4
            // again and never end.
            const size_t mid = (lo + hi + 1) / 2;
            if (width(f, cut(mid)) <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        // Even the ellipsis alone can be too wide, in which case nothing is shown.
        return width(f, cut(lo)) <= room ? cut(lo) : std::string();
    }
    void draw_line(const std::string &text, XftFont *f, int left, int top, int right, int bottom, uint32_t rgb) {
        if (!f || right <= left) return;
        draw_at(fit(f, text, right - left), f, left, top, bottom, rgb);
    }
    void draw_centred(const std::string &text, XftFont *f, int left, int top, int right, int bottom, uint32_t rgb) {
        if (!f) return;
        const std::string shown = fit(f, text, right - left);
        // Half the spare room goes to the left: in a box from 20 to 64, a text 20 pixels wide
        // starts at 20 + 12 = 32.
        draw_at(shown, f, left + (right - left - width(f, shown)) / 2, top, bottom, rgb);
    }
    void draw_at(const std::string &text, XftFont *f, int x, int top, int bottom, uint32_t rgb) {
        // Recorded after fitting, so the observer sees the shortened text as drawn.
        drawn_.push_back(text);
        // Centres the font's full line height and then steps down to the baseline: for top 14,
        // bottom 38, ascent 14 and descent 4 it is 14 + 3 + 14 = 31.
        const int baseline = top + (bottom - top - (f->ascent + f->descent)) / 2 + f->ascent;
        x_.DrawStringUtf8(draw_, &col(rgb), f, x, baseline, reinterpret_cast<const FcChar8 *>(text.data()),
                          static_cast<int>(text.size()));
    }

    const XDisplay &d_;
    const X11Api &x_;
    Window win_;
    int w_, h_;
    Visual *visual_ = nullptr;
    Colormap map_ = 0;
    XftDraw *draw_ = nullptr;
    std::vector<XftFont *> fonts_;
    std::deque<XftColor> colours_;  // stable addresses for the drawing calls
    std::vector<std::string> drawn_;  // this paint's texts, for the tests' observer
};

void send_client_message(const XDisplay &d, Window to, Atom what) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = to;
    ev.xclient.message_type = what;
    ev.xclient.format = 32;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    d.api().SendEvent(d.get(), to, False, NoEventMask, &ev);
    d.api().Flush(d.get());
}

// The pop-up thread's body: returns when the pop-up is gone.
void run_new_mail_popup(NewMailPopup record) {
    // Declared first, so destroyed last: the count drops only after the display is closed and the
    // X lock released, on the early returns too.
    struct Running {
        ~Running() { g_popups_running.fetch_sub(1); }
    } running;
    std::unique_lock x_work(g_popup_x_mutex);  // released after the display closes
    XDisplay d;
    if (!d) return;
    const X11Api &x = d.api();
    Display *dpy = d.get();
    const Atom close_atom = x.InternAtom(dpy, kCloseMessage, False);
    // The exchange claims the old id, so two new pop-ups cannot both take it. The old thread acts
    // on the message once it gets the X lock back.
    if (const uint64_t old = POPUP_WINDOW.exchange(0)) send_client_message(d, static_cast<Window>(old), close_atom);

    const ScreenRect place = popup_placement(work_area(d), screen_dpi(d));
    const int screen = DefaultScreen(dpy);
    XSetWindowAttributes attrs{};
    // Keeps the window manager from placing or decorating the window; the input hint set below
    // declares that it wants no keyboard focus.
    attrs.override_redirect = True;
    attrs.background_pixel = 0x1F2223;
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask;
    const Cursor hand = x.CreateFontCursor(dpy, XC_hand2);
    attrs.cursor = hand;
    const Window win = x.CreateWindow(dpy, RootWindow(dpy, screen), place.x, place.y,
                                      static_cast<unsigned>(place.width), static_cast<unsigned>(place.height), 0,
                                      CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWBackPixel | CWEventMask | CWCursor, &attrs);
    if (!win) return;
    char res_name[] = "corvidmail", res_class[] = "CorvidMailPopup", title[] = "Corvid Mail";
    XClassHint class_hint{res_name, res_class};
    x.SetClassHint(dpy, win, &class_hint);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    x.SetWMHints(dpy, win, &hints);
    x.StoreName(dpy, win, title);
    x.MapRaised(dpy, win);
    // The server must have created the window before its id is published, since other connections
    // send events to that id.
    x.Sync(dpy, False);
    POPUP_WINDOW.store(win);

    {
        // The block ends the painter's life before the window is destroyed below.
        Painter painter(d, win, place.width, place.height);
        const auto until = std::chrono::steady_clock::now() + kLifetime;
        bool done = false;
        while (!done) {
            if (!x_work.owns_lock()) x_work.lock();
            // Xlib may already have read events into its own queue, where poll on the socket
            // cannot see them, so the queue is emptied before each wait.
            while (!done && x.Pending(dpy) > 0) {
                XEvent ev;
                x.NextEvent(dpy, &ev);
                // A count above zero announces more Expose events of the same series; painting on
                // the last one draws the whole window once.
                if (ev.type == Expose && ev.xexpose.count == 0) {
                    painter.paint(record);
                    x.Sync(dpy, False);
                    POPUP_PAINTED.store(win);
                } else if (ev.type == ButtonRelease && ev.xbutton.button == Button1) {
                    // A click sent by another program (send_event set) counts as one.
                    if (record.open_id != 0) POPUP_OPEN_ID.exchange(record.open_id);
                    // Comes after POPUP_OPEN_ID is set, so the id is already there when the
                    // request is answered. With an open_id of 0 the window is just brought
                    // forward.
                    request_bring_forward();
                    done = true;
                } else if (ev.type == ButtonRelease && ev.xbutton.button == Button3) {
                    done = true;
                } else if (ev.type == ClientMessage && ev.xclient.message_type == close_atom) {
                    done = true;
                }
            }
            if (done) break;
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) break;
            // Released for the wait alone, so that a replacing pop-up can do its X work meanwhile.
            x_work.unlock();
            pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
            // Rounded up, since a remainder of 0.4 ms cut to 0 would make poll return at once and
            // the loop spin until the deadline.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(ms, 1000)));
            if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) break;  // the X server is gone
        }
        // Leaving through the poll check arrives here without the lock, and both the painter's
        // destructor and the cleanup below make X calls.
        if (!x_work.owns_lock()) x_work.lock();
    }
    uint64_t mine = win;
    // Clears the id only if it is still this window's; a newer pop-up's id stays. A failed
    // exchange overwrites mine with the value found, hence the second assignment.
    POPUP_WINDOW.compare_exchange_strong(mine, 0);
    mine = win;
    POPUP_PAINTED.compare_exchange_strong(mine, 0);
    x.DestroyWindow(dpy, win);
    x.FreeCursor(dpy, hand);
    x.Sync(dpy, False);
}

}  // namespace

// One line shows sender and subject, and its first id is the one to open. Three lines give a title
// counting 3, the first two as "sender: subject" joined by a middle dot, the avatar text "3" and
// an open_id of -1. Without ids open_id is 0 in both cases.
NewMailPopup popup_record(const NewMailAlert &alert) {
    NewMailPopup p;
    p.account = alert.account;
    if (alert.lines.size() == 1) {
        const auto &[sender, subject] = alert.lines.front();
        p.title = sender;
        p.text = subject;
        p.avatar_text = avatar_initials(sender, sender);
        p.avatar_rgb = sender_colour(sender);
        p.open_id = alert.ids.empty() ? 0 : alert.ids.front();
        return p;
    }
    const std::string count = std::to_string(alert.lines.size());
    p.title = count + " " + tr("нови писма", "new messages");
    for (size_t i = 0; i < alert.lines.size() && i < 2; ++i) {
        if (i > 0) p.text += "  \u00B7  ";
        p.text += alert.lines[i].first + ": " + alert.lines[i].second;
    }
    p.avatar_text = count;
    p.avatar_rgb = kAccent;
    p.open_id = alert.ids.empty() ? 0 : -1;
    return p;
}

// Puts the window in the bottom right corner. At 96 dpi on a 1920x1080 area at 0,0 it is 380x104
// with a margin of 12, so at 1528,964; at 120 dpi it is 475x130 with a margin of 15. Lower dpi
// values count as 96.
ScreenRect popup_placement(const ScreenRect &work, int dpi) {
    dpi = std::max(dpi, 96);
    const int w = dpi * 380 / 96, h = dpi * 104 / 96, margin = dpi * 12 / 96;
    return {work.x + work.width - margin - w, work.y + work.height - margin - h, w, h};
}

void show_new_mail_alert(const NewMailAlert &alert) {
    if (alert.lines.empty()) return;
    std::function<void(const NewMailAlert &)> observer;
    {
        std::lock_guard lock(g_observer_mutex);
        observer = g_observer;
    }
    // A set observer takes the place of both sound and window. Alerts without lines have returned
    // before this and do not reach it.
    if (observer) {
        observer(alert);
        return;
    }
    if (alert.play_sound) play_new_mail_sound();
    // No thread to be had: the alert is dropped, the caller goes on.
    g_popups_running.fetch_add(1);
    try {
        // The thread gets its own record, so the alert need not outlive this call. If the thread
        // cannot start, its body never lowers the count, so the handler does.
        std::thread(run_new_mail_popup, popup_record(alert)).detach();
    } catch (const std::system_error &) {
        g_popups_running.fetch_sub(1);
    }
}

// Sends the pop-up the same button release a real left click ends with. True means that the event
// was sent, not that the pop-up has acted on it.
bool click_popup(uint64_t popup_window) {
    if (popup_window == 0) return false;
    XDisplay d;
    if (!d) return false;
    XEvent ev{};
    ev.xbutton.type = ButtonRelease;
    ev.xbutton.window = static_cast<Window>(popup_window);
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    const Status sent = d.api().SendEvent(d.get(), static_cast<Window>(popup_window), False, ButtonReleaseMask, &ev);
    // Makes sure the server has taken the event before the display is closed on return.
    d.api().Sync(d.get(), False);
    return sent != 0;
}

int new_mail_popups_running() { return g_popups_running.load(); }

void set_popup_text_observer_for_tests(std::function<void(const std::vector<std::string> &)> observer) {
    std::lock_guard lock(g_observer_mutex);
    g_text_observer = std::move(observer);
}

// An empty function removes the observer, and later alerts bring up the sound and window again.
void set_new_mail_alert_observer_for_tests(std::function<void(const NewMailAlert &)> observer) {
    std::lock_guard lock(g_observer_mutex);
    g_observer = std::move(observer);
}

}  // namespace corvid
