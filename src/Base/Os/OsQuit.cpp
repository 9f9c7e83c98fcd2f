#include "Base/Os/OsQuit.h"

#include "Base/Os/Linux/LxQuitSignal.h"

void OsQuitSignalInstall() {
    LxQuitSignalInstall();
}

bool OsQuitSignalTake() {
    return LxQuitSignalTake();
}
