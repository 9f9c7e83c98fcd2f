#include "XServer.h"

#include <fstream>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/Shell.h"

extern char** environ;

namespace {

std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// The exit code of a program the tests ran, -1 when a signal ended it. One
// still running after `seconds` (a tool waiting on a window that never
// comes) is killed, says so, and gives -1: its test fails instead of waiting
// forever.
int Wait(pid_t pid, int seconds, const std::string& what) {
    const int code = WaitForExit(pid, seconds);
    if (code < 0)
        std::fprintf(stderr, "[ x ] %s had not ended after %d s: killed\n", what.c_str(), seconds);
    return code < 0 || code >= 128 ? -1 : code;
}

}  // namespace

bool TestXServer::Start(int dpi, const std::string& frameBufferFolder) {
    return Start(dpi, frameBufferFolder, 1280, 1024);
}

bool TestXServer::Start(int dpi, const std::string& frameBufferFolder, int width, int height) {
    // Close-on-exec but in the server: a program another thread starts
    // meanwhile must not hold the write end, or a server that fails to start
    // would leave the read of its display number waiting on that program.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-dpi", std::to_string(dpi), "-nolisten",
                                     "tcp", "-noreset"};
    if (!frameBufferFolder.empty()) {
        argv.push_back("-fbdir");
        argv.push_back(frameBufferFolder);
    }
    auto  args = ArgvOf(argv);
    pid_t pid  = fork();
    if (pid == 0) {
        // The server must not outlive a test that crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        fcntl(fds[1], F_SETFD, 0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp("Xvfb", args.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    m_pid = pid;
    char    number[32] = {};
    ssize_t n          = 0;
    for (size_t got = 0; got < sizeof(number) - 1;) {
        n = read(fds[0], number + got, sizeof(number) - 1 - got);
        if (n <= 0 || std::strchr(number, '\n'))
            break;
        got += size_t(n);
    }
    close(fds[0]);
    if (!number[0])
        return false;
    m_display = ":" + std::string(number, std::strcspn(number, "\n"));
    setenv("DISPLAY", m_display.c_str(), 1);
    return true;
}

TestXServer::~TestXServer() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        Wait(m_pid, 30, "Xvfb " + m_display);
    }
}

int StartProgram(const std::vector<std::string>& argv) {
    pid_t pid;
    auto  args = ArgvOf(argv);
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

int RunProgram(const std::vector<std::string>& argv, int seconds) {
    const pid_t pid = StartProgram(argv);
    return pid < 0 ? -1 : Wait(pid, seconds, argv.at(0));
}

std::string RunProgramOutput(const std::vector<std::string>& argv, int seconds) {
    // Close-on-exec, so that no program another thread starts meanwhile holds
    // the write end and keeps the read below from its end.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid;
    auto  args = ArgvOf(argv);
    int   rc   = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char        buf[256];
    // Read until the program's end of output or the bound, whichever first.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (rc == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            std::fprintf(stderr, "[ x ] %s had not ended its output after %d s: killed\n", argv.at(0).c_str(),
                         seconds);
            kill(pid, SIGKILL);
            break;
        }
        pollfd readable{fds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, int(left));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    close(fds[0]);
    // Its output ended (or it was killed): it ends at once.
    if (rc == 0)
        Wait(pid, 30, argv.at(0));
    return out;
}

bool XTestSend(const std::vector<XTestEvent>& events, unsigned long window, XTestKeyTimes* times) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int  event = 0, error = 0, major = 0, minor = 0;
    bool ok    = XTestQueryExtension(display, &event, &error, &major, &minor);
    // Key events go to every client that selected them on the focused
    // window: this one's selection leaves the program's own as it was.
    if (ok && window && times) {
        XSelectInput(display, window, KeyPressMask | KeyReleaseMask);
        XSync(display, False);
    }
    for (const XTestEvent& e : events) {
        if (!ok)
            break;
        switch (e.kind) {
            case XTestEvent::KEY: {
                const KeySym  sym  = XStringToKeysym(e.key.c_str());
                const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
                ok = code && XTestFakeKeyEvent(display, code, e.down, e.delayMs);
                break;
            }
            case XTestEvent::BUTTON: ok = XTestFakeButtonEvent(display, e.button, e.down, e.delayMs); break;
            case XTestEvent::MOTION: ok = XTestFakeRelativeMotionEvent(display, e.dx, e.dy, e.delayMs); break;
        }
    }
    // The server answers the round trip once it has run every event held back
    // (and sent the events they made, which come before the answer).
    XSync(display, False);
    if (times) {
        *times = {};
        // A held key's repeats come as releases and presses in between.
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == KeyPress && !times->firstPress)
                times->firstPress = uint32_t(e.xkey.time);
            else if (e.type == KeyRelease)
                times->lastRelease = uint32_t(e.xkey.time);
        }
    }
    XCloseDisplay(display);
    return ok;
}

bool RequestWindowClose(unsigned long xWindow) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent e{};
    e.xclient.type         = ClientMessage;
    e.xclient.window       = xWindow;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format       = 32;
    e.xclient.data.l[0]    = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1]    = CurrentTime;
    Status ok = XSendEvent(display, xWindow, False, NoEventMask, &e);
    XCloseDisplay(display);
    return ok != 0;
}

unsigned long FindClassWindow(const std::string& title, const std::string& className) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char*      name = nullptr;
            XClassHint hint{};
            if (XFetchName(display, children[i], &name) && name && title == name &&
                XGetClassHint(display, children[i], &hint) && hint.res_class &&
                className == hint.res_class)
                found = children[i];
            if (name)
                XFree(name);
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
        }
    }
    if (children)
        XFree(children);
    XCloseDisplay(display);
    return found;
}

bool UnmapWindow(unsigned long xWindow) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XUnmapWindow(display, xWindow);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

bool WindowIsMapped(unsigned long xWindow) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XWindowAttributes a{};
    bool mapped = XGetWindowAttributes(display, xWindow, &a) && a.map_state == IsViewable;
    XCloseDisplay(display);
    return mapped;
}

namespace {

// The window watched can go at any time (the program ends or starts again):
// the errors that gives are the count's to ignore, where Xlib's own handler
// would end the test. Set only around the watch's own calls, each of which
// ends with a round trip that brings its errors in.
int IgnoreXError(::Display*, XErrorEvent*) {
    return 0;
}

struct IgnoredXErrors {
    int (*was)(::Display*, XErrorEvent*) = XSetErrorHandler(IgnoreXError);
    ~IgnoredXErrors() { XSetErrorHandler(was); }
};

}  // namespace

WindowPresents::~WindowPresents() {
    Stop();
}

void WindowPresents::Stop() {
    if (m_display) {
        IgnoredXErrors ignored;
        // Closing frees the damage object, if the window has not freed it.
        XCloseDisplay(static_cast<::Display*>(m_display));
    }
    m_display = nullptr;
    m_window = m_damage = 0;
    m_count             = 0;
}

bool WindowPresents::Watch(unsigned long xWindow) {
    Stop();
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    m_display = display;
    IgnoredXErrors    ignored;
    int               error = 0;
    XWindowAttributes a{};
    if (!XDamageQueryExtension(display, &m_event, &error) || !XGetWindowAttributes(display, xWindow, &a)) {
        Stop();
        return false;
    }
    m_window = xWindow;
    // One event each time the damage goes from none to some; Count clears it.
    m_damage = XDamageCreate(display, xWindow, XDamageReportNonEmpty);
    XSync(display, False);
    return true;
}

uint64_t WindowPresents::Count() {
    auto* display = static_cast<::Display*>(m_display);
    if (!display)
        return m_count;
    IgnoredXErrors ignored;
    XSync(display, False);
    bool seen = false;
    while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == m_event + XDamageNotify)
            ++m_count, seen = true;
    }
    if (seen) {
        XDamageSubtract(display, m_damage, None, None);
        XSync(display, False);
    }
    return m_count;
}

namespace {

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

}  // namespace

std::vector<uint8_t> FrameBufferRect(const std::string& folder, int32_t x, int32_t y, int32_t w,
                                     int32_t h) {
    // Only the header and the rows asked for: the screen is megabytes, and
    // tests read it often.
    std::ifstream        in(folder + "/Xvfb_screen0", std::ios::binary);
    std::vector<uint8_t> head(100);
    if (!in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size())) ||
        Be32(head, 11 * 4) != 32)
        return {};
    uint32_t header = Be32(head, 0), stride = Be32(head, 12 * 4), colors = Be32(head, 19 * 4);
    size_t   data   = header + size_t(colors) * 12;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || (size_t(x) + size_t(w)) * 4 > stride)
        return {};
    // The rows in one read and a plain loop over them: a road takes a
    // picture every quarter second, and a read row by row, a pixel at a time
    // appended, took a quarter second of the test's CPU itself under the
    // sanitizers.
    const size_t         rowBytes = size_t(w) * 4;
    std::vector<uint8_t> rows(size_t(h - 1) * stride + rowBytes);
    in.seekg(std::streamoff(data + size_t(y) * stride + size_t(x) * 4));
    if (!in.read(reinterpret_cast<char*>(rows.data()), std::streamsize(rows.size())))
        return {};
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
    uint8_t*             to = out.data();
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* from = rows.data() + size_t(r) * stride;
        for (size_t i = 0; i < rowBytes; i += 4, to += 3) {
            to[0] = from[i + 2];
            to[1] = from[i + 1];
            to[2] = from[i];
        }
    }
    return out;
}
