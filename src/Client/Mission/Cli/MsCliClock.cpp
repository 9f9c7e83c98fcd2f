// The mission clock the server shows the player, and the local running of
// the mission timers between its messages.
#include <cmath>

#include "Base/Rtl/Time.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Messages 382 to 386 create, correct, stop, relabel and remove a single mission clock held in the
// client context, and broadcasts tell the UI about it. The clock's m_time has two meanings, picked
// by the running flag: a start stamp in TimeGetMs units while it runs, and the elapsed time once
// it is stopped. MissionCliTimerRead turns either form into the figure to show, so flag and time
// have to change together.
constexpr uint32_t CAPTION_CHARS = 122;

void BroadcastClock(const MissionClock& clock) {
    // The text travels as a bare pointer into the clock, so it holds only until the caption is
    // replaced or the clock is removed.
    MissionCliBroadcast(MISSION_UI_CLOCK,
                        {clock.m_flags & 1, (clock.m_flags >> 1) & 1, reinterpret_cast<uintptr_t>(clock.m_text.c_str())});
}

void RemoveClock(MissionClientContext* context) {
    if (!context->m_clock)
        return;
    FrameBroadcastMsg(MISSION_UI_CLOCK_REMOVED, 0, 0);
    context->m_clock.reset();
}

std::u16string CaptionOf(const MsgFields& m, uint32_t field) {
    char16_t text[CAPTION_CHARS];
    m.Text(field, text, CAPTION_CHARS);
    return text;
}

} // namespace

// With a limit the result counts down and stays at 0 once the limit is reached: a stopped timer
// with time 4000 and limit 10000 reads 6000. With limit 0 it reads 4000, the elapsed time.
uint32_t MissionCliTimerRead(uint32_t limit, bool running, uint32_t time) {
    uint32_t elapsed = running ? TimeGetMs() - time : time;
    if (!limit)
        return elapsed;
    return elapsed < limit ? limit - elapsed : 0;
}

void MissionCliBroadcast(uint32_t code, std::initializer_list<uintptr_t> words) {
    // Callers may pass at most eight words; unused slots stay zero. The array lives on this stack
    // frame, so its address is good only during the broadcast.
    uintptr_t payload[8] = {};
    uint32_t  n          = 0;
    for (uintptr_t w : words)
        payload[n++] = w;
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(payload), 0);
}

bool MissionCliGetClockTime(uint32_t* out) {
    const MissionClock* clock = MissionCliContext()->m_clock.get();
    *out = clock ? MissionCliTimerRead(clock->m_limit, clock->m_flags & MISSION_CLOCK_RUNNING, clock->m_time) : 0;
    return clock != nullptr;
}

void MissionCliUpdate(float seconds) {
    MissionCliProgressTick(seconds);
}

bool MissionCliClockHandle(uint32_t msgId, const MsgFields& m) {
    MissionClientContext* context = MissionCliContext();
    MissionClock*         clock   = context->m_clock.get();
    switch (msgId) {
    case 382:
        RemoveClock(context);
        return true;
    case 383: {
        if (!clock)
            return true;
        uint32_t elapsed = m.U(1);
        bool     changed = false;
        if (clock->m_flags & MISSION_CLOCK_RUNNING) {
            // A running clock is only moved to a later start, which lowers its elapsed time. With
            // m_time 1000 and a present time of 5000, a reported 3800 gives start 1200 and is
            // taken, while 4200 gives 800 and is ignored.
            uint32_t start = TimeGetMs() - elapsed;
            if (start > clock->m_time) {
                clock->m_time = start;
                changed       = true;
            }
        } else if (clock->m_time != elapsed) {
            clock->m_time = elapsed;
            changed       = true;
        }
        if (changed)
            BroadcastClock(*clock);
        return true;
    }
    case 384: {
        // The old clock's removal is announced before the new one appears. From here on the local
        // clock pointer may dangle, so this case works through fresh and the context.
        RemoveClock(context);
        auto fresh      = std::make_unique<MissionClock>();
        fresh->m_text   = CaptionOf(m, 1);
        fresh->m_flags  = m.U(2) | MISSION_CLOCK_RUNNING;
        fresh->m_time   = TimeGetMs() - m.U(3);
        fresh->m_limit  = m.U(4);
        context->m_clock = std::move(fresh);
        BroadcastClock(*context->m_clock);
        return true;
    }
    case 385:
        if (clock) {
            // Dropping the flag changes the meaning of m_time, so the elapsed time from the
            // message replaces the start stamp in the same step.
            clock->m_flags &= ~MISSION_CLOCK_RUNNING;
            clock->m_time = m.U(1);
        }
        return true;
    case 386:
        if (clock) {
            // Only bit 0 follows the message; the other flag bits keep their values.
            clock->m_flags = m.U(2) ? clock->m_flags | 1 : clock->m_flags & ~1u;
            clock->m_text  = CaptionOf(m, 1);
            BroadcastClock(*clock);
        }
        return true;
    default:
        return false;
    }
}
