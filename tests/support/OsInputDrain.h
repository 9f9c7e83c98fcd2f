// Takes every translated input record that is waiting.
#pragma once
#include <vector>

#include "Base/Os/OsInput.h"

inline std::vector<OsMsg> DrainOsInput() {
    std::vector<OsMsg> out;
    OsMsg              msg;
    while (OsInputGetMsg(&msg))
        out.push_back(msg);
    return out;
}
