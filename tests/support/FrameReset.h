// After a test's executive has ended: the executive off the test's host, and
// the frame system's ids and tables free again, so that a frame system
// started later in the process finds them as a new one would.
#pragma once
#include "Engine/Event/EvtContext.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrTrans.h"

inline void FrameResetAfterExecutive() {
    EvtSetHost(nullptr);
    EvtSystemReset();
    FrameReleaseFreedIds();
    FrameMsgReset();
    FrameTimerReset();
    FrameContentReset();
    FrameSystemResetMetrics();
    GrTransResetStacks();
}
