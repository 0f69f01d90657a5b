// The XDND source: the pointer grabbed on a connection of our own, the
// aware window under it found by walking down from the root, Enter, Position,
// Leave and Drop sent to it, the files served as the XdndSelection.
#include "platform/drag_out.h"

#include <X11/Xatom.h>
#include <fmt/format.h>
#include <poll.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/x11_api.h"
#include "platform/instance.h"

namespace fs = std::filesystem;

namespace corvid {
namespace {

using Clock = std::chrono::steady_clock;

// How long a target may take to answer a drop.
constexpr auto kFinishLimit = std::chrono::seconds(5);
// How long SDL's grab may take to go before the drag gives up.
constexpr auto kGrabLimit = std::chrono::seconds(1);
constexpr long kXdndVersion = 5;
constexpr unsigned kHandCursor = 60;  // XC_hand2

class DragSource {
public:
    DragSource(const XDisplay &x, std::string uris) : api_(x.api()), dpy_(x.get()), uris_(std::move(uris)) {
        root_ = DefaultRootWindow(dpy_);
        for (auto [slot, name] : {std::pair{&aware_, "XdndAware"}, {&enter_, "XdndEnter"},
                                  {&position_, "XdndPosition"}, {&status_, "XdndStatus"},
                                  {&leave_, "XdndLeave"}, {&drop_, "XdndDrop"}, {&finished_, "XdndFinished"},
                                  {&selection_, "XdndSelection"}, {&copy_, "XdndActionCopy"},
                                  {&uri_list_, "text/uri-list"}, {&targets_, "TARGETS"}})
            *slot = api_.InternAtom(dpy_, name, False);
        window_ = api_.CreateWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    }
    ~DragSource() {
        api_.DestroyWindow(dpy_, window_);
        api_.Flush(dpy_);
    }
    DragSource(const DragSource &) = delete;
    DragSource &operator=(const DragSource &) = delete;

    bool run() {
        // The press that started the drag gave SDL an implicit grab of the
        // pointer; nobody else can grab it until that goes.
        Display *window = window_display();
        const Window pressed = window ? window_under_pointer(window) : None;
        if (window) {
            api_.UngrabPointer(window, CurrentTime);
            api_.Flush(window);
        }
        api_.SetSelectionOwner(dpy_, selection_, window_, CurrentTime);
        const Cursor cursor = api_.CreateFontCursor(dpy_, kHandCursor);
        const bool grabbed = grab(cursor);
        bool dropped = false;
        if (grabbed) {
            dropped = drag();
            api_.UngrabPointer(dpy_, CurrentTime);
        }
        api_.FreeCursor(dpy_, cursor);
        api_.Flush(dpy_);
        // The release went to this drag's grab: the window that saw the press
        // is told of it too, or it would hold the button down and take the
        // user's next press for part of this one.
        if (pressed != None) release_to(window, pressed);
        return dropped;
    }

private:
    // The innermost window under the pointer on `dpy`'s screen: the one the
    // press went to.
    Window window_under_pointer(Display *dpy) {
        Window at = DefaultRootWindow(dpy);
        for (int depth = 0; depth < 64; ++depth) {
            Window root_back = None, child = None;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned buttons = 0;
            if (!api_.QueryPointer(dpy, at, &root_back, &child, &x, &y, &wx, &wy, &buttons) || child == None)
                return at == DefaultRootWindow(dpy) ? None : at;
            at = child;
        }
        return None;
    }

    // A release of the first button sent to `target` where the pointer is now.
    void release_to(Display *dpy, Window target) {
        Window root_back = None, child = None;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned buttons = 0;
        if (!api_.QueryPointer(dpy, target, &root_back, &child, &x, &y, &wx, &wy, &buttons)) return;
        XEvent e{};
        e.xbutton.type = ButtonRelease;
        e.xbutton.display = dpy;
        e.xbutton.window = target;
        e.xbutton.root = root_back;
        e.xbutton.time = CurrentTime;
        e.xbutton.x = wx;
        e.xbutton.y = wy;
        e.xbutton.x_root = x;
        e.xbutton.y_root = y;
        e.xbutton.state = Button1Mask;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        api_.SendEvent(dpy, target, False, ButtonReleaseMask, &e);
        api_.Flush(dpy);
    }

    bool grab(Cursor cursor) {
        const auto until = Clock::now() + kGrabLimit;
        const unsigned mask = ButtonReleaseMask | PointerMotionMask;
        while (api_.GrabPointer(dpy_, root_, False, mask, GrabModeAsync, GrabModeAsync, None, cursor, CurrentTime) !=
               GrabSuccess) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Follows the pointer until the button goes up; true when the target
    // under it then took the drop.
    bool drag() {
        Window root_back = None, child = None;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned buttons = 0;
        if (!api_.QueryPointer(dpy_, root_, &root_back, &child, &x, &y, &wx, &wy, &buttons)) return false;
        // No button held: the press is already over, there is nothing to drag.
        if ((buttons & (Button1Mask | Button2Mask | Button3Mask)) == 0) return false;
        move_to(x, y, CurrentTime);
        for (;;) {
            XEvent e;
            if (!next_event(e, std::nullopt)) return false;
            if (e.type == MotionNotify) {
                move_to(e.xmotion.x_root, e.xmotion.y_root, e.xmotion.time);
            } else if (e.type == ButtonRelease) {
                move_to(e.xbutton.x_root, e.xbutton.y_root, e.xbutton.time);
                return release(e.xbutton.time);
            } else {
                handle(e);
            }
        }
    }

    // At release: a drop to a target that accepted, else a leave.
    bool release(Time time) {
        if (target_ == None) return false;
        const auto until = Clock::now() + kFinishLimit;
        XEvent e;
        while (awaiting_status_) {
            if (!next_event(e, until)) return false;
            handle(e);
        }
        if (!accepted_) {
            send(leave_, {static_cast<long>(window_), 0, 0, 0, 0});
            return false;
        }
        send(drop_, {static_cast<long>(window_), 0, static_cast<long>(time), 0, 0});
        while (next_event(e, until)) {
            if (e.type == ClientMessage && e.xclient.message_type == finished_ &&
                static_cast<Window>(e.xclient.data.l[0]) == target_)
                return version_ < 5 || (e.xclient.data.l[1] & 1) != 0;
            handle(e);
        }
        return false;
    }

    void move_to(int x, int y, Time time) {
        const auto [target, version] = target_at(x, y);
        if (target != target_) {
            if (target_ != None) send(leave_, {static_cast<long>(window_), 0, 0, 0, 0});
            target_ = target;
            version_ = version;
            accepted_ = awaiting_status_ = false;
            if (target_ != None)
                send(enter_, {static_cast<long>(window_), std::min(version_, kXdndVersion) << 24,
                              static_cast<long>(uri_list_), 0, 0});
        }
        if (target_ == None) return;
        last_position_ = {static_cast<long>(window_), 0, (static_cast<long>(x) << 16) | (y & 0xFFFF),
                          static_cast<long>(time), static_cast<long>(copy_)};
        if (awaiting_status_) {
            position_waiting_ = true;  // sent once the target answers the last one
            return;
        }
        send(position_, last_position_);
        awaiting_status_ = true;
    }

    // Status answers, and the target's requests for the files.
    void handle(const XEvent &e) {
        if (e.type == ClientMessage && e.xclient.message_type == status_ &&
            static_cast<Window>(e.xclient.data.l[0]) == target_) {
            accepted_ = (e.xclient.data.l[1] & 1) != 0;
            awaiting_status_ = false;
            if (position_waiting_) {
                position_waiting_ = false;
                send(position_, last_position_);
                awaiting_status_ = true;
            }
        } else if (e.type == SelectionRequest && e.xselectionrequest.selection == selection_) {
            serve(e.xselectionrequest);
        }
    }

    void serve(const XSelectionRequestEvent &req) {
        const Atom property = req.property == None ? req.target : req.property;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.time = req.time;
        reply.xselection.property = property;
        if (req.target == uri_list_) {
            api_.ChangeProperty(dpy_, req.requestor, property, uri_list_, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(uris_.data()), static_cast<int>(uris_.size()));
        } else if (req.target == targets_) {
            const Atom list[] = {targets_, uri_list_};
            api_.ChangeProperty(dpy_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(list), 2);
        } else {
            reply.xselection.property = None;
        }
        api_.SendEvent(dpy_, req.requestor, False, NoEventMask, &reply);
        api_.Flush(dpy_);
    }

    // The XDND-aware window under the root point and its version; none over
    // a window of this process or one that is not aware.
    std::pair<Window, long> target_at(int x, int y) {
        Window current = root_;
        for (int depth = 0; depth < 64; ++depth) {
            Window child = None;
            int cx = 0, cy = 0;
            if (!api_.TranslateCoordinates(dpy_, root_, current, x, y, &cx, &cy, &child) || child == None)
                return {None, 0};
            if (made_by(window_display(), child) || made_by(dpy_, child)) return {None, 0};
            if (const long version = aware_version(child); version > 0) return {child, version};
            current = child;
        }
        return {None, 0};
    }

    long aware_version(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        long version = 0;
        if (api_.GetWindowProperty(dpy_, w, aware_, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) ==
                Success &&
            data && type == XA_ATOM && format == 32 && count == 1)
            version = static_cast<long>(*reinterpret_cast<const unsigned long *>(data));
        if (data) api_.Free(data);
        return version;
    }

    void send(Atom message, std::array<long, 5> data) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target_;
        e.xclient.message_type = message;
        e.xclient.format = 32;
        for (size_t i = 0; i < data.size(); ++i) e.xclient.data.l[i] = data[i];
        api_.SendEvent(dpy_, target_, False, NoEventMask, &e);
        api_.Flush(dpy_);
    }

    // The next event; false when `until` passed or the connection went.
    bool next_event(XEvent &e, std::optional<Clock::time_point> until) {
        for (;;) {
            if (api_.Pending(dpy_) > 0) {
                api_.NextEvent(dpy_, &e);
                return true;
            }
            int wait_ms = -1;
            if (until) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now());
                if (left.count() <= 0) return false;
                wait_ms = static_cast<int>(left.count()) + 1;
            }
            pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
            if (::poll(&p, 1, wait_ms) < 0 && errno != EINTR) return false;
            if (p.revents & (POLLERR | POLLHUP)) return false;
        }
    }

    const X11Api &api_;
    Display *dpy_;
    std::string uris_;
    Window root_ = None, window_ = None;
    Atom aware_ = None, enter_ = None, position_ = None, status_ = None, leave_ = None, drop_ = None,
         finished_ = None, selection_ = None, copy_ = None, uri_list_ = None, targets_ = None;
    Window target_ = None;
    long version_ = 0;
    bool accepted_ = false, awaiting_status_ = false, position_waiting_ = false;
    std::array<long, 5> last_position_{};
};

}  // namespace

std::string file_uri_list(const std::vector<fs::path> &files) {
    std::string out;
    for (const fs::path &file : files) {
        out += "file://";
        for (const unsigned char c : file.string()) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
            if (plain)
                out += static_cast<char>(c);
            else
                out += fmt::format("%{:02X}", c);
        }
        out += "\r\n";
    }
    return out;
}

bool drag_files_out(const std::vector<fs::path> &files, const std::function<void(std::string_view)> &log) {
    auto say = [&](std::string_view line) {
        if (log) log(line);
    };
    std::vector<fs::path> present;
    for (const fs::path &file : files) {
        std::error_code ec;
        if (!file.empty() && fs::exists(file, ec)) present.push_back(fs::absolute(file, ec));
    }
    if (present.empty()) {
        say("drag out: no files");
        return false;
    }
    bool dropped = false;
    if (XDisplay x; x) {
        DragSource source(x, file_uri_list(present));
        dropped = source.run();
    }
    say(fmt::format("drag out: {} elevated={}", dropped, is_elevated()));
    return dropped;
}

}  // namespace corvid
