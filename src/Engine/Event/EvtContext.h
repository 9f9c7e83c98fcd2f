// Event contexts inside the event system: the record, one pass, and the seam
// through which the system reaches the executive.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Event/EvtTimer.h"

constexpr uint32_t EVT_CONTEXT_INTERACTIVE   = 0x1;
constexpr uint32_t EVT_CONTEXT_PLAYBACK      = 0x4;
constexpr uint32_t EVT_CONTEXT_QUIT_ON_END   = 0x10;
constexpr uint32_t EVT_CONTEXT_STARTED       = 0x40;
constexpr uint32_t EVT_CONTEXT_ENDING        = 0x80;
constexpr uint32_t EVT_CONTEXT_FROM_STREAM   = 0x100;
constexpr uint32_t EVT_CONTEXT_FROM_LIVE     = 0x200;
constexpr uint32_t EVT_CONTEXT_WAIT_REALTIME = 0x400;
constexpr uint32_t EVT_CONTEXT_PLAYBACK_SENT = 0x800;
constexpr uint32_t EVT_CONTEXT_FAST_REPLAY   = 0x1000;

constexpr uint32_t EVT_MAX_ELAPSED_MS = 600000;
constexpr uint32_t EVT_RECORD_LIMIT_BYTES = 5242880;
constexpr unsigned EVT_PATH_CHARS = 260;

// A context's place in the process-wide schedule.
struct EvtScheduleEntry {
    TPriQLink   link;  // priority: due time of the next pass
    uint32_t    seq;   // every scheduling takes the next sequence number
    EvtContext* ctx;
};

struct EvtContext {
    uint32_t       flags;
    PropContext*   prop;
    EvtDispatch    handlers;
    EvtQueue       queue;
    EvtQueue       streamQueue;
    EvtTimerHeap   timers;
    EvtScheduleEntry heapLink;
    EvtCheckValues checkValues;
    uint32_t       maxWait;
    uint32_t       lastPass;
    uint32_t       created;
    uint32_t       eventTime;
    uint32_t       startTime;
    uint64_t       frameStart;  // performance counter at the start of the last paced frame
    uint32_t       mapId;
    EvtPlaybackSource* playbackSource;
    EvtStreamSink* streamSink;
    EvtRec         streamRecorder;
    Lock           syncLock;
    BitArray       syncBits;     // sync numbers reached, under syncLock
    uint32_t       awaitedSync;  // 0: none
    uint32_t       boundWorker;  // 1..32, 0 until bound
    EvtRec         fileRecorder;
    char16_t       recordFilename[EVT_PATH_CHARS];  // empty: not recording
};

// What the event system needs of the executive. Tests put recording stand-ins
// in its place.
struct EvtHost {
    void (*idleProcAdd)(uint32_t (*proc)(uint32_t nowMs, uint32_t workerNumber));
    void (*idleProcRemove)(uint32_t (*proc)(uint32_t nowMs, uint32_t workerNumber));
    void (*stop)();
    void (*sleep)(uint32_t ms);
    uint32_t (*getMs)();
};
void EvtSetHost(const EvtHost* host);  // null: the executive

// The creation that EvtCreate and EvtCreatePlayback share, for creators with
// their own playback source or stream sink (either may be null). The context
// owns both from here. Null when the program is already stopping.
EvtContext* EvtCreateContext(uint32_t flags, EvtHandlerProc createHandler, uint32_t startBytes,
                             const void* startData, const char16_t recordFilename[],
                             EvtPlaybackSource* source, EvtStreamSink* sink);

// One pass of a context; 0 when the context ended (and is destroyed).
uint32_t EvtPass(EvtContext* ctx, uint32_t now);
// Dispatches every record posted into the context's queue.
void EvtDrain(EvtContext* ctx, bool fromStream);

uint32_t EvtContextCount();
bool     EvtIsQuitting();
// Back to the state at load, for tests: no context may be alive.
void     EvtSystemReset();
