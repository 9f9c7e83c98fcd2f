#include "Engine/Event/EvtInput.h"

#include "Base/Os/OsQuit.h"
#include "Engine/Event/Evt.h"

void EvtInputPump(EvtContext*) {
    if (OsQuitSignalTake())
        EvtQuit();
}
