/*
 * Forwards event and sleep calls to the Linux layer and keeps no state of its own. Callers must
 * pass pointers that came from OsEventCreate, since they are cast back to LxEvent unchecked.
 */
#include "Base/Os/OsSync.h"

#include "Base/Os/Linux/LxSync.h"
#include "Base/Os/Linux/LxTime.h"

// Time-outs are passed on unchanged, so both layers must use one value for waiting for ever.
static_assert(OS_INFINITE == LX_INFINITE);

// OsEvent is the Linux layer's event under the name callers see.
OsEvent* OsEventCreate(bool manualReset, bool signalled) {
    return reinterpret_cast<OsEvent*>(LxEventCreate(manualReset, signalled));
}

void OsEventDestroy(OsEvent* event) {
    LxEventDestroy(reinterpret_cast<LxEvent*>(event));
}

void OsEventSet(OsEvent* event) {
    LxEventSet(reinterpret_cast<LxEvent*>(event));
}

void OsEventReset(OsEvent* event) {
    LxEventReset(reinterpret_cast<LxEvent*>(event));
}

bool OsEventWait(OsEvent* event, uint32_t timeoutMs) {
    return LxEventWait(reinterpret_cast<LxEvent*>(event), timeoutMs);
}

void OsSleep(uint32_t ms) {
    LxTimeSleep(ms);
}
