// Runs the dialog windows' messages, as a dialog's own loop would.
#pragma once
#include <functional>
#include <string>

#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/Wnd.h"
#include "support/StepUntil.h"

inline void PumpDialogsOnce() {
    while (WndPumpMessages(false) && LxWaitMessage(0)) {
    }
}

// Pumps until done() holds: what a test waits for (a paint, a message come),
// bounded as StepUntil bounds.
inline ::testing::AssertionResult PumpDialogsUntil(const std::function<bool()>& done, const std::string& what) {
    return StepUntil(PumpDialogsOnce, done, what);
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
