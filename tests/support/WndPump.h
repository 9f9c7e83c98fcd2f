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
