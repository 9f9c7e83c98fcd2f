// The interface starts as nothing: no window, no frames. The frame-rate
// request still reaches the event system, which paces the passes.
#include "Client/Ui/Ui.h"

#include "Engine/Event/Evt.h"

namespace {

// Without a device there is no refresh rate to follow: an open request keeps
// the program's own rate.
constexpr uint32_t DEFAULT_FRAME_RATE = 60;

}  // namespace

bool UiStartup(LogQueue*, const MainStartRecord&) {
    return true;
}

void UiShutdown() {}

void UiSetFrameRateLimit(uint32_t fps) {
    EvtSetFrameRate(fps ? fps : DEFAULT_FRAME_RATE);
}

void UiCreateRoot() {}
