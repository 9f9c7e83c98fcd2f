/*
 * Answers time queries from one of two sources: the system-wide clocks, or a record kept per
 * context in a property slot. A process-wide mode flag selects the source, and a caller without a
 * record still gets the system-wide clocks even in context mode. Seconds and minutes are both
 * derived from TimeGetFileTime, so they follow the same choice. A context's record has to be
 * started once before it is read or advanced.
 */
#include "Base/Rtl/Time.h"

#include <atomic>

#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

enum ClockMode : uint32_t {
    CLOCK_MODE_CONTEXT = 1,
    CLOCK_MODE_SYSTEM  = 2,
};

// Set by the event system: the context clock while it has contexts.
static std::atomic<uint32_t> s_clockMode{CLOCK_MODE_SYSTEM};

constexpr uint32_t s_unitSeconds[] = {1, 60, 3600, 86400, 604800, 2629744, 31556926};

// The zero fill matters: realTime 0 means not started, which TimeContextStart asserts before it
// fills the record.
static void* TimeSlotCreate() {
    return MEMALLOC(sizeof(TimeContextRecord), MEM_FLAG_ZERO);
}

static void TimeSlotDestroy(void* value) {
    MemFree(value);
}

// The initializer runs during static initialization, so the slot's functions get registered
// without an explicit call.
[[maybe_unused]] static const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_TIME, TimeSlotCreate);
    PropRegisterSlotDestroy(PROP_SLOT_TIME, TimeSlotDestroy);
    return true;
}();

// The record to read, or null when the executive's clocks answer.
static const TimeContextRecord* ClockRecord() {
    // Relaxed order is enough because the flag publishes no other data; the record is looked up
    // separately.
    if (s_clockMode.load(std::memory_order_relaxed) != CLOCK_MODE_CONTEXT)
        return nullptr;
    auto* record = static_cast<const TimeContextRecord*>(PropContextGetSlot(PROP_SLOT_TIME));
    if (record)
        ASSERTMSG(record->realTime, "context->realTime");
    return record;
}

static TimeContextRecord* CurrentRecord() {
    auto* record = static_cast<TimeContextRecord*>(PropContextGetSlot(PROP_SLOT_TIME));
    ASSERTMSG(record, "context");
    return record;
}

uint32_t TimeGetMs() {
    const TimeContextRecord* record = ClockRecord();
    return record ? record->ms : ExeTimeGetMs();
}

uint32_t TimeGetExeMs() {
    return ExeTimeGetMs();
}

uint64_t TimeGetFileTime() {
    const TimeContextRecord* record = ClockRecord();
    return record ? record->realTime : TimeGetSystemFileTime();
}

uint32_t TimeGetSeconds() {
    return TimeFileTimeToSeconds(TimeGetFileTime());
}

uint32_t TimeGetMinutes() {
    return TimeFileTimeToMinutes(TimeGetFileTime());
}

uint64_t TimeToFileTime(uint32_t seconds) {
    return uint64_t(seconds) * 10000000u + TIME_EPOCH_2001;
}

uint32_t TimeFileTimeToSeconds(uint64_t fileTime) {
    return static_cast<uint32_t>((fileTime - TIME_EPOCH_2001) / 10000000u);
}

// Dividing before subtracting loses nothing, as the 2001 epoch lies exactly 210379680 whole
// minutes after 1601.
uint32_t TimeFileTimeToMinutes(uint64_t fileTime) {
    return static_cast<uint32_t>(fileTime / 600000000u - 210379680u);
}

// Picks the largest unit that fits and drops the remainder: 7300 seconds gives 2 hours, 59 stays
// 59 seconds, and 0 gives 0 seconds.
void TimeSplitDuration(uint32_t seconds, TimeDuration* out) {
    ASSERT(out);
    for (uint32_t unit = TIME_UNIT_YEARS; unit >= TIME_UNIT_MINUTES; --unit) {
        if (s_unitSeconds[unit] <= seconds) {
            *out = {unit, seconds / s_unitSeconds[unit]};
            return;
        }
    }
    *out = {TIME_UNIT_SECONDS, seconds};
}

void TimeContextStart(uint64_t fileTime, uint32_t ms) {
    ASSERTMSG(fileTime, "realTime");
    TimeContextRecord* record = CurrentRecord();
    ASSERTMSG(!record->realTime, "!context->realTime");
    record->realTime = fileTime;
    record->ms = ms;
}

// Moves both clocks by the same step. A millisecond is 10000 file time units, so 16 ms adds 160000
// to realTime.
uint32_t TimeContextAdvance(uint32_t ms) {
    TimeContextRecord* record = CurrentRecord();
    ASSERTMSG(record->realTime, "context->realTime");
    record->realTime += uint64_t(ms) * 10000u;
    record->ms += ms;
    return record->ms;
}

void TimeUseContextClock() {
    s_clockMode.store(CLOCK_MODE_CONTEXT, std::memory_order_relaxed);
}

void TimeUseSystemClock() {
    s_clockMode.store(CLOCK_MODE_SYSTEM, std::memory_order_relaxed);
}
