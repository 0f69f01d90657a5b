// Xlib, Xft and XRandR, loaded on first use so that a program that never
// shows a desktop window (the companion's ordinary commands) never maps them.
// The new-mail pop-up, window capture, the clipboard and drag-out each open
// their own display connection with these functions.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xft/Xft.h>
#include <X11/extensions/Xrandr.h>

namespace corvid {

struct X11Api {
    // Xlib
    decltype(&::XOpenDisplay) OpenDisplay;
    decltype(&::XCloseDisplay) CloseDisplay;
    decltype(&::XInternAtom) InternAtom;
    decltype(&::XCreateWindow) CreateWindow;
    decltype(&::XDestroyWindow) DestroyWindow;
    decltype(&::XMapRaised) MapRaised;
    decltype(&::XSelectInput) SelectInput;
    decltype(&::XNextEvent) NextEvent;
    decltype(&::XPending) Pending;
    decltype(&::XFlush) Flush;
    decltype(&::XSync) Sync;
    decltype(&::XSendEvent) SendEvent;
    decltype(&::XGetWindowProperty) GetWindowProperty;
    decltype(&::XFree) Free;
    decltype(&::XSetClassHint) SetClassHint;
    decltype(&::XSetWMHints) SetWMHints;
    decltype(&::XStoreName) StoreName;
    decltype(&::XResourceManagerString) ResourceManagerString;
    decltype(&::XGetWindowAttributes) GetWindowAttributes;
    decltype(&::XGetImage) GetImage;
    decltype(&::XCreateGC) CreateGC;
    decltype(&::XFreeGC) FreeGC;
    decltype(&::XSetForeground) SetForeground;
    decltype(&::XFillArc) FillArc;
    decltype(&::XSetErrorHandler) SetErrorHandler;
    decltype(&::XGetGeometry) GetGeometry;
    decltype(&::XCreateFontCursor) CreateFontCursor;
    decltype(&::XFreeCursor) FreeCursor;
    // Selections and drag-and-drop (the clipboard, drag-out)
    decltype(&::XGetSelectionOwner) GetSelectionOwner;
    decltype(&::XSetSelectionOwner) SetSelectionOwner;
    decltype(&::XConvertSelection) ConvertSelection;
    decltype(&::XChangeProperty) ChangeProperty;
    decltype(&::XDeleteProperty) DeleteProperty;
    decltype(&::XGrabPointer) GrabPointer;
    decltype(&::XUngrabPointer) UngrabPointer;
    decltype(&::XChangeActivePointerGrab) ChangeActivePointerGrab;
    decltype(&::XQueryPointer) QueryPointer;
    decltype(&::XTranslateCoordinates) TranslateCoordinates;
    // Xft
    decltype(&::XftFontOpenName) FontOpenName;
    decltype(&::XftFontClose) FontClose;
    decltype(&::XftDrawCreate) DrawCreate;
    decltype(&::XftDrawDestroy) DrawDestroy;
    decltype(&::XftDrawStringUtf8) DrawStringUtf8;
    decltype(&::XftDrawRect) DrawRect;
    decltype(&::XftTextExtentsUtf8) TextExtentsUtf8;
    decltype(&::XftColorAllocValue) ColorAllocValue;
    decltype(&::XftColorFree) ColorFree;
    // XRandR (optional: without it the whole screen counts as the monitor)
    decltype(&::XRRGetScreenResourcesCurrent) GetScreenResourcesCurrent = nullptr;
    decltype(&::XRRFreeScreenResources) FreeScreenResources = nullptr;
    decltype(&::XRRGetOutputPrimary) GetOutputPrimary = nullptr;
    decltype(&::XRRGetOutputInfo) GetOutputInfo = nullptr;
    decltype(&::XRRFreeOutputInfo) FreeOutputInfo = nullptr;
    decltype(&::XRRGetCrtcInfo) GetCrtcInfo = nullptr;
    decltype(&::XRRFreeCrtcInfo) FreeCrtcInfo = nullptr;
};

// The functions, loaded once for the process (with XInitThreads called right
// after loading: several threads open connections of their own); null when
// Xlib or Xft is missing.
const X11Api *x11_api();

// The window's own X connection (SDL's); null until the window publishes it,
// and again when it goes. Used on the user-interface thread only (the
// clipboard and drag-out run there), like SDL's own calls on it.
void set_window_display(Display *display);
Display *window_display();

// True when the window or other resource `id` was made by the connection
// `display` (its id lies in the range that connection's set-up gave it).
bool made_by(Display *display, XID id);

// A display connection closed when it goes; empty when none could be opened
// (no DISPLAY, no X server, no Xlib).
class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;
    explicit operator bool() const { return dpy_ != nullptr; }
    Display *get() const { return dpy_; }
    const X11Api &api() const { return *api_; }

private:
    const X11Api *api_ = nullptr;
    Display *dpy_ = nullptr;
};

}  // namespace corvid
