// The test X client: plain Xlib, linked directly (the program itself loads
// Xlib on first use).
#include "support/x_peer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <map>

namespace corvid::test {
namespace {

// One INCR transfer under way: what is left to send to a requestor's property.
struct Pending {
    // Shrinks from the front with each part sent. Once it is empty, the next deletion is answered
    // with a zero-length part.
    std::string rest;
    Atom type = None;
    bool ended = false;
};

// Tells the requestor that its request has been dealt with. The selection, target and time are
// copied from the request so that it can match the answer; a property of None means refusal. With
// an empty event mask the server delivers the event to the client that created the window.
void notify(Display *dpy, const XSelectionRequestEvent &req, Atom property) {
    XEvent ev{};
    ev.xselection.type = SelectionNotify;
    ev.xselection.display = dpy;
    ev.xselection.requestor = req.requestor;
    ev.xselection.selection = req.selection;
    ev.xselection.target = req.target;
    ev.xselection.property = property;
    ev.xselection.time = req.time;
    XSendEvent(dpy, req.requestor, False, NoEventMask, &ev);
}

}  // namespace

// Returns only when the thread has tried to take the clipboard, so a test can paste straight away.
// If the pipe fails there is no thread to set ready_, hence the return before the wait.
XClipboardOwner::XClipboardOwner(std::vector<Offer> offers, Options options)
    : offers_(std::move(offers)), options_(options) {
    if (::pipe(wake_) != 0) return;
    thread_ = std::thread([this] { serve(); });
    // Ownership is taken on the thread; wait until it is (or failed).
    while (!ready_) std::this_thread::yield();
}

// stop_ is set before the byte is written, so the woken thread sees it. The pipe is closed after
// the join because the thread polls its read end.
XClipboardOwner::~XClipboardOwner() {
    stop_ = true;
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void XClipboardOwner::serve() {
    // A requestor that went away mid-transfer must not end the test program.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        ready_ = true;
        return;
    }
    const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom targets = XInternAtom(dpy, "TARGETS", False);
    const Atom incr = XInternAtom(dpy, "INCR", False);
    XSetSelectionOwner(dpy, clipboard, win, CurrentTime);
    // XSetSelectionOwner reports no failure, so the owner is read back. The round trip also
    // ensures that the server has handled the request before ready_ is set.
    owns_ = XGetSelectionOwner(dpy, clipboard) == win;
    ready_ = true;
    // Keyed by window and property, since one requestor can have several transfers running in
    // different properties.
    std::map<std::pair<Window, Atom>, Pending> transfers;
    while (!stop_) {
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            // The loop goes on after losing the clipboard, so transfers already begun can still
            // finish.
            if (e.type == SelectionClear) owns_ = false;
            // In an INCR transfer the requestor deletes the property to ask for the next part.
            // With incr_chunk 4 and 10 bytes, the deletions are answered with 4, 4, 2 and 0 bytes;
            // the empty part marks the end and removes the entry.
            if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
                auto it = transfers.find({e.xproperty.window, e.xproperty.atom});
                if (it == transfers.end()) continue;
                Pending &p = it->second;
                const std::string part = p.rest.substr(0, options_.incr_chunk);
                p.rest.erase(0, part.size());
                XChangeProperty(dpy, e.xproperty.window, e.xproperty.atom, p.type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(part.data()), static_cast<int>(part.size()));
                if (part.empty()) transfers.erase(it);
                XFlush(dpy);
                continue;
            }
            if (e.type != SelectionRequest) continue;
            // Counted before the silent check, so a test can see that a request came even though
            // it gets no answer.
            ++requests_;
            if (options_.silent) continue;
            const XSelectionRequestEvent &req = e.xselectionrequest;
            // Older clients may leave the property unset; the convention is then to use the
            // target's atom as the property.
            const Atom property = req.property == None ? req.target : req.property;
            if (req.target == targets) {
                std::vector<Atom> list{targets};
                for (const Offer &o : offers_) list.push_back(XInternAtom(dpy, o.type.c_str(), False));
                // Xlib takes format 32 data as an array of longs, whatever their width in memory,
                // so the Atom vector can be passed as it is.
                XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(list.data()), static_cast<int>(list.size()));
                notify(dpy, req, property);
            } else {
                const Offer *offer = nullptr;
                for (const Offer &o : offers_)
                    if (XInternAtom(dpy, o.type.c_str(), False) == req.target) offer = &o;
                if (!offer) {
                    notify(dpy, req, None);
                } else if (options_.incr_chunk > 0 && offer->bytes.size() > options_.incr_chunk) {
                    // Deletions on another client's window are reported only after asking for
                    // them. This has to precede the notification, or the first deletion could be
                    // missed and the transfer would stall.
                    XSelectInput(dpy, req.requestor, PropertyChangeMask);
                    // The INCR property carries the size of the data to come, held in a long as
                    // format 32 requires.
                    const long size = static_cast<long>(offer->bytes.size());
                    XChangeProperty(dpy, req.requestor, property, incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(&size), 1);
                    transfers[{req.requestor, property}] = Pending{offer->bytes, req.target};
                    notify(dpy, req, property);
                } else {
                    XChangeProperty(dpy, req.requestor, property, req.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(offer->bytes.data()),
                                    static_cast<int>(offer->bytes.size()));
                    notify(dpy, req, property);
                }
            }
            XFlush(dpy);
        }
        // XPending has just returned 0, so no event is waiting in Xlib's queue and it is right to
        // sleep on the socket. The wake pipe ends the wait at once, and the 1-second limit
        // rechecks stop_ in any case.
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        (void)::poll(fds, 2, 1000);
    }
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
}

XdndTarget::XdndTarget(bool accept, Place place) : accept_(accept), place_(place) {
    if (::pipe(wake_) != 0) return;
    thread_ = std::thread([this] { serve(); });
    while (!ready_) std::this_thread::yield();
}

XdndTarget::~XdndTarget() {
    stop_ = true;
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

std::vector<std::string> XdndTarget::offered() {
    std::lock_guard lock(mutex_);
    return offered_;
}

std::string XdndTarget::dropped() {
    std::lock_guard lock(mutex_);
    return dropped_;
}

// Plays the receiving side of XDND. The source sends enter, then positions that are each answered
// with a status, then leave or drop. An accepted drop requests the data as text/uri-list, and the
// SelectionNotify that follows stores it and sends the finished message.
void XdndTarget::serve() {
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    Display *dpy = XOpenDisplay(nullptr);
    display_ = dpy;
    if (!dpy) {
        ready_ = true;
        return;
    }
    auto atom = [&](const char *name) { return XInternAtom(dpy, name, False); };
    const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), leave = atom("XdndLeave"), drop = atom("XdndDrop"),
               finished = atom("XdndFinished"), selection = atom("XdndSelection"), copy = atom("XdndActionCopy"),
               uri_list = atom("text/uri-list"), property = atom("CORVID_DROP");
    XSetWindowAttributes attrs{};
    // Keeps a window manager from moving or framing the window, so it lies exactly where place_
    // says.
    attrs.override_redirect = True;
    attrs.background_pixel = 0x2060A0;
    const Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), place_.x, place_.y,
                                     static_cast<unsigned>(place_.width), static_cast<unsigned>(place_.height), 0,
                                     CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                     &attrs);
    // A drag source recognises a target by this property, whose value is the highest protocol
    // version supported.
    const long version = 5;
    XChangeProperty(dpy, win, aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&version),
                    1);
    // Needed for MapNotify, which sets shown_. Client messages and selection answers arrive
    // without any mask.
    XSelectInput(dpy, win, StructureNotifyMask);
    XMapRaised(dpy, win);
    XSync(dpy, False);
    ready_ = true;
    Window source = None;
    // The action's slot depends on the message: l[2] in a finished message and l[4] in a status.
    // The parameter l4 goes to whichever applies and the other slot stays 0.
    auto reply = [&](Atom type, long l1, long l4) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = source;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(win);
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = type == finished ? l4 : 0;
        ev.xclient.data.l[4] = type == status ? l4 : 0;
        XSendEvent(dpy, source, False, NoEventMask, &ev);
        XFlush(dpy);
    };
    while (!stop_) {
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MapNotify) shown_ = true;
            if (e.type == SelectionNotify && e.xselection.requestor == win) {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char *data = nullptr;
                std::string got;
                // A property of None means that the source refused the conversion; `got` then
                // stays empty and the drop is reported as failed. The length is counted in 4-byte
                // units, so 1 << 20 reads up to 4 MiB, and True deletes the property after a
                // complete read.
                if (e.xselection.property != None &&
                    XGetWindowProperty(dpy, win, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                                       &after, &data) == Success &&
                    data && format == 8)
                    got.assign(reinterpret_cast<const char *>(data), count);
                if (data) XFree(data);
                {
                    // Stored before the finished message goes out, so the text is already there
                    // when the source learns that the drop is over.
                    std::lock_guard lock(mutex_);
                    dropped_ = got;
                }
                reply(finished, got.empty() ? 0 : 1, static_cast<long>(copy));
                continue;
            }
            if (e.type != ClientMessage) continue;
            const auto &m = e.xclient;
            if (m.message_type == enter) {
                ++enters_;
                source = static_cast<Window>(m.data.l[0]);
                std::lock_guard lock(mutex_);
                offered_.clear();
                // Slots 2 to 4 of the enter message hold up to three type atoms, and 0 marks an
                // unused one.
                for (int i = 2; i < 5; ++i)
                    if (m.data.l[i] != 0)
                        if (char *name = XGetAtomName(dpy, static_cast<Atom>(m.data.l[i]))) {
                            offered_.emplace_back(name);
                            XFree(name);
                        }
            } else if (m.message_type == position) {
                ++positions_;
                // Bit 0 says that a drop is accepted and bit 1 asks for further position messages.
                // So 3 accepts and 2 refuses, and the source goes on reporting moves in both
                // cases.
                reply(status, accept_ ? 3 : 2, accept_ ? static_cast<long>(copy) : 0);
            } else if (m.message_type == leave) {
                ++leaves_;
            } else if (m.message_type == drop) {
                ++drops_;
                // The conversion uses the timestamp from the drop message, which ties the request
                // to this drag. A refusing target sends the finished message at once, so the
                // source is not left waiting for it.
                if (accept_)
                    XConvertSelection(dpy, selection, uri_list, property, win, static_cast<Time>(m.data.l[2]));
                else
                    reply(finished, 0, 0);
                XFlush(dpy);
            }
        }
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        (void)::poll(fds, 2, 1000);
    }
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
}

}  // namespace corvid::test
