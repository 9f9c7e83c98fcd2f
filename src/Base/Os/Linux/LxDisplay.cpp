// The display's DPI as the X server states it: the desktop's font DPI setting
// (Xft.dpi) when there is one, else the screen's size in pixels over its size
// in millimetres (what Xvfb -dpi and real monitors report).
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

uint32_t LxDisplayQueryDpi() {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    double dpi = 0;
    if (char* resources = XResourceManagerString(display)) {
        XrmInitialize();
        XrmDatabase db = XrmGetStringDatabase(resources);
        char*       type = nullptr;
        XrmValue    value;
        if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
            dpi = std::atof(value.addr);
        if (db)
            XrmDestroyDatabase(db);
    }
    if (dpi <= 0) {
        int screen = DefaultScreen(display);
        int mmw = DisplayWidthMM(display, screen), mmh = DisplayHeightMM(display, screen);
        if (mmw > 0 && mmh > 0) {
            double h = DisplayWidth(display, screen) * 25.4 / mmw;
            double v = DisplayHeight(display, screen) * 25.4 / mmh;
            dpi      = std::min(h, v);
        }
    }
    XCloseDisplay(display);
    return dpi > 0 ? uint32_t(std::lround(dpi)) : 0;
}
