/*
 * Finds a window by class and title over a private X connection and asks the window manager to
 * activate it. The remaining functions use what SDL exposes of X11, a window's handles or a raw
 * event, and report or do nothing when SDL runs on another subsystem. The display they reach is
 * SDL's own and stays open.
 */
#include "Base/Os/Linux/LxX11.h"
#include "Base/Os/Linux/LxWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace {

bool TitleMatches(Display* display, Window w, const char title[]) {
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool match = false;
    // The length counts 32-bit units, so 64 asks for 256 bytes, enough for the 255 compared. A
    // window without a UTF-8 _NET_WM_NAME leaves data null and falls back to WM_NAME below.
    if (XGetWindowProperty(display, w, netName, 0, 64, False, utf8, &type, &format, &count,
                           &after, &data) == Success && data) {
        match = std::strncmp(reinterpret_cast<char*>(data), title, 255) == 0;
        XFree(data);
        return match;
    }
    char* name = nullptr;
    if (XFetchName(display, w, &name) && name) {
        match = std::strncmp(name, title, 255) == 0;
        XFree(name);
    }
    return match;
}

// Either half of WM_CLASS may carry the prefix; a window without the property never matches. Xlib
// allocates both strings, so each is freed here.
bool ClassMatches(Display* display, Window w, const char prefix[]) {
    XClassHint hint{};
    if (!XGetClassHint(display, w, &hint))
        return false;
    size_t n = std::strlen(prefix);
    bool match = (hint.res_class && std::strncmp(hint.res_class, prefix, n) == 0) ||
                 (hint.res_name && std::strncmp(hint.res_name, prefix, n) == 0);
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

// Window managers reparent clients: search below each top-level frame too.
Window Find(Display* display, Window parent, const char prefix[], const char title[], int depth) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        // Depth runs from 0 to 2, so the search reaches the root's great-grandchildren. A window
        // is tested before its own subtree.
        if (ClassMatches(display, children[i], prefix) && TitleMatches(display, children[i], title))
            found = children[i];
        else if (depth < 2)
            found = Find(display, children[i], prefix, title, depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

}  // namespace

bool LxActivateWindow(const char classPrefix[], const char title[]) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window root = DefaultRootWindow(display);
    Window w = Find(display, root, classPrefix, title, 0);
    if (w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager: the request is the user's own
        e.xclient.data.l[1] = CurrentTime;
        // Sent to the root with these masks, the message reaches the window manager, which listens
        // there for such requests.
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XMapRaised(display, w);
        XFlush(display);
    }
    XCloseDisplay(display);
    // True means the window was found and asked for, not that it got the focus.
    return w != 0;
}

void LxX11SetWindowClass(SDL_Window* window, const char className[]) {
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    // Instance and class get the same name, so ClassMatches finds it by either. XSetClassHint only
    // reads the strings, hence the casts.
    XClassHint hint{const_cast<char*>(className), const_cast<char*>(className)};
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
    XFlush(info.info.x11.display);
}

bool LxWindowGetNative(OsWindow window, void** display, uint64_t* xWindow) {
    *display        = nullptr;
    *xWindow        = 0;
    SDL_Window* sdl = LxWindowSdl(window);
    if (!sdl)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *xWindow = uint64_t(info.info.x11.window);
    return true;
}

// X carries server times in 32 bits, so narrowing Xlib's Time loses nothing. ms is left alone when
// the result is false.
bool LxX11InputEventTime(const SDL_Event& event, uint32_t* ms) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    switch (x.type) {
    case KeyPress:
    case KeyRelease: *ms = uint32_t(x.xkey.time); return true;
    case ButtonPress:
    case ButtonRelease: *ms = uint32_t(x.xbutton.time); return true;
    default: return false;
    }
}
