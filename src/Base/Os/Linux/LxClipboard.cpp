#include "Base/Os/Linux/LxClipboard.h"

#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "Base/Rtl/StrUtf.h"

namespace {

// The clipboard's owner on X11. SDL serves only the UTF-8 targets, and older
// programs (or any program in a locale that is not UTF-8) ask for STRING, so
// the selection is held by a window of our own, served on a thread of its own
// over its own connection: the game's loop need not pump for a paste either.
struct Owner {
    Display*                dpy = nullptr;
    Window                  win = 0;
    int                     wake[2] = {-1, -1};
    std::mutex              lock;
    std::condition_variable changed;
    std::string             text;     // UTF-8
    uint64_t                asked = 0, done = 0;
    bool                    owned = false;
    std::thread             thread;
    Atom clipboard, targets, utf8, text_, plainUtf8, plain;
};

std::string Latin1(const std::string& utf8) {
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        size_t   used;
        uint32_t cp = StrDecodeUtf8(utf8.data() + at, utf8.size() - at, &used);
        out += cp <= 0xFF ? char(cp) : '?';
        at += used;
    }
    return out;
}

void Serve(Owner* o, const XSelectionRequestEvent& req) {
    XEvent reply{};
    reply.xselection.type      = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target    = req.target;
    reply.xselection.time      = req.time;
    // Clients of the old protocol name no property: the target is the property.
    Atom property = req.property != None ? req.property : req.target;
    reply.xselection.property = property;
    std::string text;
    {
        std::lock_guard<std::mutex> held(o->lock);
        text = o->text;
    }
    if (req.target == o->targets) {
        Atom offered[] = {o->targets, o->utf8, XA_STRING, o->text_, o->plainUtf8, o->plain};
        XChangeProperty(o->dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), int(sizeof(offered) / sizeof(offered[0])));
    } else if (req.target == o->utf8 || req.target == o->text_ || req.target == o->plainUtf8) {
        XChangeProperty(o->dpy, req.requestor, property, req.target == o->plainUtf8 ? o->plainUtf8 : o->utf8, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    } else if (req.target == XA_STRING || req.target == o->plain) {
        // Latin-1, as the target is defined; a character beyond it reads as '?'.
        std::string latin1 = Latin1(text);
        XChangeProperty(o->dpy, req.requestor, property, req.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
    } else {
        reply.xselection.property = None;
    }
    XSendEvent(o->dpy, req.requestor, False, 0, &reply);
    XFlush(o->dpy);
}

void Run(Owner* o) {
    pollfd fds[2] = {{ConnectionNumber(o->dpy), POLLIN, 0}, {o->wake[0], POLLIN, 0}};
    for (;;) {
        while (XPending(o->dpy)) {
            XEvent e;
            XNextEvent(o->dpy, &e);
            if (e.type == SelectionRequest) {
                Serve(o, e.xselectionrequest);
            } else if (e.type == SelectionClear) {
                std::lock_guard<std::mutex> held(o->lock);
                o->owned = false;
            }
        }
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & POLLIN) {
            char    drained[64];
            ssize_t n = read(o->wake[0], drained, sizeof(drained));
            if (n <= 0 || std::memchr(drained, 'q', size_t(n)))
                return;
            std::lock_guard<std::mutex> held(o->lock);
            XSetSelectionOwner(o->dpy, o->clipboard, o->win, CurrentTime);
            o->owned = XGetSelectionOwner(o->dpy, o->clipboard) == o->win;
            o->done  = o->asked;
            o->changed.notify_all();
        }
    }
}

// Made on the first copy; it goes with SDL video (LxClipboardShutdown), so it
// never outlives the display it talks to.
Owner* s_owner;

Owner* TheOwner() {
    if (!s_owner) {
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return nullptr;
        auto* o = new Owner;
        o->dpy  = dpy;
        o->win  = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        o->clipboard = XInternAtom(dpy, "CLIPBOARD", False);
        o->targets   = XInternAtom(dpy, "TARGETS", False);
        o->utf8      = XInternAtom(dpy, "UTF8_STRING", False);
        o->text_     = XInternAtom(dpy, "TEXT", False);
        o->plainUtf8 = XInternAtom(dpy, "text/plain;charset=utf-8", False);
        o->plain     = XInternAtom(dpy, "text/plain", False);
        if (pipe2(o->wake, O_CLOEXEC) != 0) {
            XCloseDisplay(dpy);
            delete o;
            return nullptr;
        }
        o->thread = std::thread(Run, o);
        s_owner   = o;
    }
    return s_owner;
}

}  // namespace

char* LxClipboardGetUtf8() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText())
        return nullptr;
    char* text = SDL_GetClipboardText();
    if (text && !*text) {
        SDL_free(text);
        return nullptr;
    }
    return text;
}

void LxClipboardFree(char* text) {
    SDL_free(text);
}

bool LxClipboardSetUtf8(const char text[]) {
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    Owner*      o      = driver && !SDL_strcmp(driver, "x11") ? TheOwner() : nullptr;
    if (!o) {
        if (SDL_SetClipboardText(text) != 0)
            return false;
        // The selection is only ours once the server has the request: pumping
        // flushes it, so another program that pastes at once finds the text.
        SDL_PumpEvents();
        return true;
    }
    std::unique_lock<std::mutex> held(o->lock);
    o->text         = text;
    uint64_t ticket = ++o->asked;
    char     one    = 1;
    if (write(o->wake[1], &one, 1) != 1)
        return false;
    // Taken before the copy returns, so another program that pastes at once
    // finds the text.
    o->changed.wait_for(held, std::chrono::seconds(2), [&] { return o->done >= ticket; });
    return o->done >= ticket && o->owned;
}

void LxClipboardShutdown() {
    Owner* o = s_owner;
    if (!o)
        return;
    s_owner = nullptr;
    char quit = 'q';
    if (write(o->wake[1], &quit, 1) == 1)
        o->thread.join();
    else
        o->thread.detach();
    XDestroyWindow(o->dpy, o->win);
    XCloseDisplay(o->dpy);
    close(o->wake[0]);
    close(o->wake[1]);
    delete o;
}
