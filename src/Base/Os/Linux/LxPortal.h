// The desktop's own folder chooser, through the XDG desktop portal on the
// session bus. Nothing answers on a bare X server or without a session bus:
// the caller then shows a chooser of its own.
#pragma once
#include <cstdint>

enum LxPortalResult : uint32_t {
    LX_PORTAL_CHOSEN      = 0,
    LX_PORTAL_CANCELLED   = 1,  // the player closed the chooser without a folder
    LX_PORTAL_UNAVAILABLE = 2,  // no session bus, no portal, or no local folder came back
};

// Called about every 10 ms while the chooser shows, so that the caller's
// windows stay drawn; returning false gives up the chooser (cancelled).
using LxPortalPumpProc = bool (*)(void* param);

// Asks for one folder; current (may be empty) is where the chooser starts.
// out gets the chosen folder's path (UTF-8) on LX_PORTAL_CHOSEN.
LxPortalResult LxPortalChooseFolder(const char title[], const char current[], char out[], uint32_t bytes,
                                    LxPortalPumpProc pump, void* param);
