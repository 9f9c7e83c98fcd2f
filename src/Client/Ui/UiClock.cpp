// The clock: refreshed by a one-second timer, and at once (the same frame)
// when "ClockMode" changes, by re-arming the timer at 0 s.
#include "Client/Ui/UiClock.h"

#include "Base/Os/OsCalendar.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/Programmer/ConstTime.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

constexpr uint32_t TIMER_REFRESH = 0;

uint64_t RealServerTime() {
    return MissionCliGetServerTime();
}

// s_real is never changed, so the real sources can be restored from it; Refresh reads s_sources
// alone.
const UiClockSources s_real    = {TimeGetFileTime, RealServerTime, OsGetTimeFormatFlags};
UiClockSources       s_sources = s_real;

struct Clock {
    FrameId frame = 0;
};

// Reads the mode afresh on each call. A mode that is neither local nor server hides only the text;
// the timer keeps running, so a later refresh can show it again.
void Refresh(FrameId frame) {
    const FrameId  text = FrameGetChild(frame, 0);
    const uint32_t mode = uint32_t(PrefGetValue(PREF_CLOCK_MODE));
    if (mode != UI_CLOCK_LOCAL && mode != UI_CLOCK_SERVER) {
        FrameSetShown(text, 0);
        return;
    }
    uint32_t flags = s_sources.formatFlags();
    uint64_t time  = s_sources.localTime();
    // The server's time replaces the local one, and the UTC flag is added to the user's format
    // flags to go with it.
    if (mode == UI_CLOCK_SERVER) {
        time = s_sources.serverTime();
        flags |= UI_CLOCK_FLAG_UTC;
    }
    CtlTextSetUnencodedText(text, ConstTimeFormatClock(time, flags));
    FrameSetShown(text, 1);
}

}  // namespace

void UiClockSetSources(const UiClockSources* sources) {
    // The struct is copied, so the caller's need not outlive the call; the new times show at the
    // next refresh.
    s_sources = sources ? *sources : s_real;
}

FrameId UiClockGetText(FrameId clockFrame) {
    return FrameGetChild(clockFrame, 0);
}

int32_t UiClockProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id     = hdr->frameId;
    int32_t       result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CtlInstanceCreate<Clock>(hdr)->frame = id;
            const FrameId text = FrameCreate(id, 0xA4000, 0, CtlTextProc, 0, nullptr);
            FrameSetTextStyle(text, 11);
            FrameSendMsg(text, 90, 24, 0);  // font 24
            FrameSetMouseFlags(id, 0, ~0u);
            FrameRegisterMsg(id, UI_MSG_PREF_VALUE);
            FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            // Creation does not call Refresh itself, so the first time appears when a timer fires.
            FrameSetTimer(id, TIMER_REFRESH, 1.0f);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<Clock>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_TIMER:
            if (reinterpret_cast<const FrameMsgTimer*>(wparam)->code != TIMER_REFRESH)
                break;
            // Armed again on each tick, which also brings the clock back to its one-second pace
            // after the 0 s timer of a mode change.
            FrameSetTimer(id, TIMER_REFRESH, 1.0f);
            Refresh(id);
            return 0;
        case UI_MSG_PREF_VALUE: {
            const auto* msg = reinterpret_cast<const PrefUiMsg*>(wparam);
            if (msg && msg->pref == PREF_CLOCK_MODE) {
                // The running timer is dropped first and the refresh left to FRAME_MSG_TIMER, so
                // the text is updated in one place only.
                FrameKillTimer(id, TIMER_REFRESH);
                FrameSetTimer(id, TIMER_REFRESH, 0.0f);
            }
            return 0;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            FrameSetRect(FrameGetChild(id, 0), {0, 0}, {r.contentWidth, r.contentHeight});
            break;
        }
        // Claims all the space on offer, so the clock's size is decided by whoever places it.
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = {m.availWidth, m.availHeight};
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
