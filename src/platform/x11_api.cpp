// Loading Xlib, Xft and XRandR on first use.
#include "platform/x11_api.h"

#include <xcb/xcb.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/shared_library.h"

namespace corvid {
namespace {

// A failed request (a window that went away under us) must never end the
// process, which is what Xlib's default handler does.
int ignore_x_error(Display *, XErrorEvent *) { return 0; }

// A lost connection (the X server went away) ends only what used it: Xlib's
// default would end the whole process from whichever thread noticed.
void keep_running(Display *, void *) {}

using SetIOErrorExitHandler = void (*)(Display *, void (*)(Display *, void *), void *);
// Stays null when the installed libX11 lacks the function; XDisplay then leaves Xlib's default in
// place. load sets it once, before x11_api returns the table.
SetIOErrorExitHandler g_set_exit_handler = nullptr;

// Xlib and Xft are required: one missing library or function gives no table at all. XRandR and the
// exit handler are extras whose absence does not fail the load.
std::optional<X11Api> load() {
    auto x11 = SharedLibrary::load("libX11.so.6");
    auto xft = SharedLibrary::load("libXft.so.2");
    if (!x11.ok() || !xft.ok()) return std::nullopt;
    X11Api a{};
    decltype(&::XInitThreads) init_threads = nullptr;
    const bool ok =
        x11->bind(init_threads, "XInitThreads").ok() && x11->bind(a.OpenDisplay, "XOpenDisplay").ok() &&
        x11->bind(a.CloseDisplay, "XCloseDisplay").ok() && x11->bind(a.InternAtom, "XInternAtom").ok() &&
        x11->bind(a.CreateWindow, "XCreateWindow").ok() && x11->bind(a.DestroyWindow, "XDestroyWindow").ok() &&
        x11->bind(a.MapRaised, "XMapRaised").ok() && x11->bind(a.SelectInput, "XSelectInput").ok() &&
        x11->bind(a.NextEvent, "XNextEvent").ok() && x11->bind(a.Pending, "XPending").ok() &&
        x11->bind(a.Flush, "XFlush").ok() && x11->bind(a.Sync, "XSync").ok() &&
        x11->bind(a.SendEvent, "XSendEvent").ok() && x11->bind(a.GetWindowProperty, "XGetWindowProperty").ok() &&
        x11->bind(a.Free, "XFree").ok() && x11->bind(a.SetClassHint, "XSetClassHint").ok() &&
        x11->bind(a.SetWMHints, "XSetWMHints").ok() && x11->bind(a.StoreName, "XStoreName").ok() &&
        x11->bind(a.ResourceManagerString, "XResourceManagerString").ok() &&
        x11->bind(a.GetWindowAttributes, "XGetWindowAttributes").ok() && x11->bind(a.GetImage, "XGetImage").ok() &&
        x11->bind(a.CreateGC, "XCreateGC").ok() &&
        x11->bind(a.FreeGC, "XFreeGC").ok() && x11->bind(a.SetForeground, "XSetForeground").ok() &&
        x11->bind(a.FillArc, "XFillArc").ok() && x11->bind(a.SetErrorHandler, "XSetErrorHandler").ok() &&
        x11->bind(a.GetGeometry, "XGetGeometry").ok() &&
        x11->bind(a.CreateFontCursor, "XCreateFontCursor").ok() && x11->bind(a.FreeCursor, "XFreeCursor").ok() &&
        x11->bind(a.GetSelectionOwner, "XGetSelectionOwner").ok() &&
        x11->bind(a.SetSelectionOwner, "XSetSelectionOwner").ok() &&
        x11->bind(a.ConvertSelection, "XConvertSelection").ok() &&
        x11->bind(a.ChangeProperty, "XChangeProperty").ok() && x11->bind(a.DeleteProperty, "XDeleteProperty").ok() &&
        x11->bind(a.GrabPointer, "XGrabPointer").ok() && x11->bind(a.UngrabPointer, "XUngrabPointer").ok() &&
        x11->bind(a.ChangeActivePointerGrab, "XChangeActivePointerGrab").ok() &&
        x11->bind(a.QueryPointer, "XQueryPointer").ok() &&
        x11->bind(a.TranslateCoordinates, "XTranslateCoordinates").ok() && xft->bind(a.FontOpenName, "XftFontOpenName").ok() &&
        xft->bind(a.FontClose, "XftFontClose").ok() && xft->bind(a.DrawCreate, "XftDrawCreate").ok() &&
        xft->bind(a.DrawDestroy, "XftDrawDestroy").ok() && xft->bind(a.DrawStringUtf8, "XftDrawStringUtf8").ok() &&
        xft->bind(a.DrawRect, "XftDrawRect").ok() && xft->bind(a.TextExtentsUtf8, "XftTextExtentsUtf8").ok() &&
        xft->bind(a.ColorAllocValue, "XftColorAllocValue").ok() && xft->bind(a.ColorFree, "XftColorFree").ok();
    if (!ok) return std::nullopt;
    // XInitThreads has to come before other Xlib calls. Doing it here guarantees that for users of
    // this table, since they get it only after load has returned.
    init_threads();
    // The error handler belongs to the whole process and not to one connection, so setting it once
    // covers displays opened later.
    a.SetErrorHandler(ignore_x_error);
    (void)x11->bind(g_set_exit_handler, "XSetIOErrorExitHandler");
    if (auto xrandr = SharedLibrary::load("libXrandr.so.2"); xrandr.ok()) {
        // Binds into a copy and takes it over only when all seven functions were found. If one is
        // missing, a stays as it was, so there is never a table with half of XRandR in it.
        X11Api r = a;
        if (xrandr->bind(r.GetScreenResourcesCurrent, "XRRGetScreenResourcesCurrent").ok() &&
            xrandr->bind(r.FreeScreenResources, "XRRFreeScreenResources").ok() &&
            xrandr->bind(r.GetOutputPrimary, "XRRGetOutputPrimary").ok() &&
            xrandr->bind(r.GetOutputInfo, "XRRGetOutputInfo").ok() &&
            xrandr->bind(r.FreeOutputInfo, "XRRFreeOutputInfo").ok() &&
            xrandr->bind(r.GetCrtcInfo, "XRRGetCrtcInfo").ok() && xrandr->bind(r.FreeCrtcInfo, "XRRFreeCrtcInfo").ok())
            a = r;
    }
    return a;
}

// Atomic, so one thread can publish the window's display while another reads it. It only holds the
// pointer and does not close the display.
std::atomic<Display *> g_window_display{nullptr};

// The ids a connection gives its resources: base | n for n within mask, as its
// set-up says (through XCB, which carries every Xlib connection).
std::optional<std::pair<XID, XID>> resource_ids(Display *display) {
    using GetXcbConnection = xcb_connection_t *(*)(Display *);
    using GetSetup = const xcb_setup_t *(*)(xcb_connection_t *);
    // Looked up once for the process. If a library or function is missing, the empty result is
    // kept, and resource_ids returns nothing from then on.
    static const auto functions = []() -> std::optional<std::pair<GetXcbConnection, GetSetup>> {
        auto x11_xcb = SharedLibrary::load("libX11-xcb.so.1");
        auto xcb = SharedLibrary::load("libxcb.so.1");
        std::pair<GetXcbConnection, GetSetup> f{};
        if (!x11_xcb.ok() || !xcb.ok() || !x11_xcb->bind(f.first, "XGetXCBConnection").ok() ||
            !xcb->bind(f.second, "xcb_get_setup").ok())
            return std::nullopt;
        return f;
    }();
    if (!functions || !display) return std::nullopt;
    xcb_connection_t *c = functions->first(display);
    const xcb_setup_t *setup = c ? functions->second(c) : nullptr;
    if (!setup) return std::nullopt;
    // The set-up data belongs to the connection, so the two numbers are copied out and no pointer
    // into it is kept.
    return std::pair<XID, XID>{setup->resource_id_base, setup->resource_id_mask};
}

}  // namespace

void set_window_display(Display *display) { g_window_display.store(display); }

Display *window_display() { return g_window_display.load(); }

// Tells whether an id was handed out on this connection, by clearing the bits the client may
// choose and comparing the rest with the base. With base 0x4600000 and mask 0x1fffff, id 0x4600007
// leaves 0x4600000 and matches, while 0x4800007 leaves 0x4800000 and does not. None is refused,
// and so is every id when the range can't be read.
bool made_by(Display *display, XID id) {
    const auto ids = resource_ids(display);
    return ids && id != None && (id & ~ids->second) == ids->first;
}

// The first call loads the libraries, and a static local makes that happen once even if several
// threads arrive together. Null means X11 can't be used, and this result is kept as well.
const X11Api *x11_api() {
    static const std::optional<X11Api> api = load();
    return api ? &*api : nullptr;
}

// Opens a connection of its own to the display named by the environment. It can end up without
// one, when the libraries are missing or the server refuses, so users must check before drawing on
// it.
XDisplay::XDisplay() : api_(x11_api()) {
    if (api_) dpy_ = api_->OpenDisplay(nullptr);
    // Unlike the error handler this one is set per connection, so each new display needs it before
    // it is used.
    if (dpy_ && g_set_exit_handler) g_set_exit_handler(dpy_, keep_running, nullptr);
}

XDisplay::~XDisplay() {
    // A display exists only if api_ was found, so testing dpy_ covers both. Resources made on this
    // connection go with it.
    if (dpy_) api_->CloseDisplay(dpy_);
}

}  // namespace corvid
