#include "Base/Os/OsQuit.h"

#include "Base/Os/Linux/LxQuitSignal.h"

void OsQuitSignalInstall() {
    LxQuitSignalInstall();
}

bool OsQuitSignalPending() {
    return LxQuitSignalPending();
}

bool OsQuitSignalTake() {
    return LxQuitSignalTake();
}
