// Runs the dialog windows' messages for a while, as a dialog's own loop would.
#pragma once
#include <chrono>
#include <thread>

#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/Wnd.h"

inline void PumpDialogs(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (WndPumpMessages(false) && LxWaitMessage(0)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline OsMsg Msg(uint32_t type, uint32_t value, int32_t x = 0, int32_t y = 0) {
    OsMsg m{};
    m.type = type, m.value = value, m.x = x, m.y = y;
    return m;
}

// A mouse press and release at a point in base units.
inline void Click(WndDialog* dlg, int32_t x, int32_t y) {
    dlg->Message(Msg(OS_MSG_BUTTON_DOWN, 0, x, y));
    dlg->Message(Msg(OS_MSG_BUTTON_UP, 0, x, y));
}
