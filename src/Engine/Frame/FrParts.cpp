// The hooks of the frame parts whose modules are not built yet. Each moves to
// its part's module when that is built; until then the part holds nothing and
// has nothing to do.
#include "Engine/Frame/FrameInt.h"

// Only a change of visibility matters to the draw list and the hover.
void FrameCacheOnState(Frame*, uint32_t newState, uint32_t changed) {
    uint32_t oldState = newState ^ changed;
    if (!(oldState & FRAME_STATE_INVISIBLE_MASK) != !(newState & FRAME_STATE_INVISIBLE_MASK)) {
        FrameCacheInvalidate();
        FrameMouseOweHoverTest();
    }
}

void FramePartsShutdown() {
    FrameGamepadCursorShutdown();
    FrameArtCacheFlush();
    FrameContentReleaseMaterials();
    FrameFontReleaseAll();
}

