// An XDND drag source on $DISPLAY for scripts that drop files on the real
// window: "xdnd_source X Y WIDTH HEIGHT PATH..." puts a small window at that
// place and prints "ready" once it is on the screen. A press of the first
// button on it starts a drag of the paths, as given (missing ones and folders
// too, as a file manager could offer them), as "text/uri-list": the
// XDND-aware window under the pointer is told Enter and Position as the
// pointer moves ("enter" on the first status, then "accept" or "refuse" as
// the target answers). At the release, once the target under the pointer has
// answered, it drops there if it accepted ("drop"), else tells it Leave
// ("leave"); "finished" once the target reports the drop done. Killed while the button is held, it leaves without a Leave,
// as a crashed source does. Ends when killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drag_out.h"

namespace {

void say(const char *line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: xdnd_source X Y WIDTH HEIGHT PATH...\n");
        return 2;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "xdnd_source: no display\n");
        return 1;
    }
    // A target that went away mid-drag must not end the source.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    std::vector<std::filesystem::path> paths(argv + 5, argv + argc);
    const std::string uris = corvid::file_uri_list(paths);
    auto atom = [&](const char *name) { return XInternAtom(dpy, name, False); };
    const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), leave = atom("XdndLeave"), drop = atom("XdndDrop"),
               finished = atom("XdndFinished"), selection = atom("XdndSelection"), copy = atom("XdndActionCopy"),
               uri_list = atom("text/uri-list"), targets = atom("TARGETS");
    const Window root = DefaultRootWindow(dpy);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0xA02060;
    const Window own = XCreateWindow(dpy, root, std::atoi(argv[1]), std::atoi(argv[2]),
                                     static_cast<unsigned>(std::atoi(argv[3])), static_cast<unsigned>(std::atoi(argv[4])),
                                     0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                     &attrs);
    // The press gives this client the pointer (an implicit grab) until the release.
    XSelectInput(dpy, own, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask);
    XMapRaised(dpy, own);

    Window target = None;
    bool accepted = false, dragging = false, told_status = false;
    auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(own);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(dpy, target, False, NoEventMask, &e);
        XFlush(dpy);
    };
    // The innermost aware window under a root point, never this one.
    auto aware_at = [&](int x, int y) -> Window {
        Window at = root;
        for (int depth = 0; depth < 64; ++depth) {
            Window child = None;
            int cx = 0, cy = 0;
            if (!XTranslateCoordinates(dpy, root, at, x, y, &cx, &cy, &child) || child == None || child == own)
                return None;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char *data = nullptr;
            const bool is_aware = XGetWindowProperty(dpy, child, aware, 0, 1, False, XA_ATOM, &type, &format, &count,
                                                     &after, &data) == Success &&
                                  data && count == 1;
            if (data) XFree(data);
            if (is_aware) return child;
            at = child;
        }
        return None;
    };
    auto move_to = [&](int x, int y, Time time) {
        const Window under = aware_at(x, y);
        if (under != target) {
            if (target != None) send(leave, 0, 0, 0, 0);
            target = under;
            accepted = told_status = false;
            if (target != None) send(enter, 5L << 24, static_cast<long>(uri_list), 0, 0);
        }
        if (target != None) send(position, 0, (static_cast<long>(x) << 16) | (y & 0xFFFF), static_cast<long>(time),
                                 static_cast<long>(copy));
    };
    // At the release: a drop to a target that accepted, else a leave.
    // The release's time, while a drop waits for the target's answer.
    bool released = false;
    Time released_at = CurrentTime;
    auto finish_release = [&] {
        const Time time = released_at;
        released = false;
        if (target != None && accepted) {
            send(drop, 0, static_cast<long>(time), 0, 0);
            say("drop");
        } else if (target != None) {
            send(leave, 0, 0, 0, 0);
            say("leave");
            target = None;
        }
    };
    bool shown = false;
    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == MapNotify && !shown) {
            shown = true;
            say("ready");
        } else if (e.type == ButtonPress && e.xbutton.button == Button1) {
            dragging = true;
            XSetSelectionOwner(dpy, selection, own, e.xbutton.time);
            move_to(e.xbutton.x_root, e.xbutton.y_root, e.xbutton.time);
        } else if (e.type == MotionNotify && dragging) {
            move_to(e.xmotion.x_root, e.xmotion.y_root, e.xmotion.time);
        } else if (e.type == ButtonRelease && dragging && e.xbutton.button == Button1) {
            dragging = false;
            released = true;
            released_at = e.xbutton.time;
            // The target that has not answered yet decides with its answer.
            if (told_status || target == None) finish_release();
        } else if (e.type == ClientMessage && e.xclient.message_type == status &&
                   static_cast<Window>(e.xclient.data.l[0]) == target) {
            const bool now = (e.xclient.data.l[1] & 1) != 0;
            if (!told_status) say("enter");
            if (!told_status || now != accepted) say(now ? "accept" : "refuse");
            told_status = true;
            accepted = now;
            if (released) finish_release();
        } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
            say("finished");
            target = None;
        } else if (e.type == SelectionRequest && e.xselectionrequest.selection == selection) {
            const XSelectionRequestEvent &req = e.xselectionrequest;
            const Atom property = req.property == None ? req.target : req.property;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = req.requestor;
            reply.xselection.selection = req.selection;
            reply.xselection.target = req.target;
            reply.xselection.time = req.time;
            reply.xselection.property = property;
            if (req.target == uri_list) {
                XChangeProperty(dpy, req.requestor, property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(uris.data()), static_cast<int>(uris.size()));
            } else if (req.target == targets) {
                const Atom list[] = {targets, uri_list};
                XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(list), 2);
            } else {
                reply.xselection.property = None;
            }
            XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
            XFlush(dpy);
        }
    }
}
