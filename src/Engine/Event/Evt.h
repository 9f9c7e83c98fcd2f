// The event system: event contexts whose passes drive the program. Modules
// register handlers per event id on the context they run in, other threads
// post work into a context's queue, and one-shot timers run on the context's
// own clock just before its render tick.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"

using EvtId = uint32_t;

enum : EvtId {
    EVENT_ACTIVATE_APP     = 0,   // {active}
    EVENT_TICK             = 1,   // {elapsed ms, 0..600000}
    EVENT_RENDER           = 2,   // {elapsed ms}; extra = render check values
    EVENT_CHAR             = 3,
    EVENT_START            = 4,   // {file time, start ms, extra bytes} + extra
    EVENT_MOUSE_CAPTURE    = 5,
    EVENT_QUIT             = 6,
    EVENT_CHECK_MISMATCH   = 7,
    EVENT_GR_READY         = 8,
    EVENT_GR_RESET         = 9,
    EVENT_DPI_CHANGED      = 10,
    EVENT_PAD_CONNECTED    = 11,
    EVENT_PAD_DISCONNECTED = 12,
    EVENT_PAD_AXIS         = 13,
    EVENT_PAD_BUTTON_DOWN  = 14,
    EVENT_PAD_BUTTON_UP    = 15,
    EVENT_IME_CANDIDATES_CHANGED = 16,
    EVENT_IME_CANDIDATES_CLOSED  = 17,
    EVENT_IME_CANDIDATES_OPENED  = 18,
    EVENT_IME_CHAR               = 19,
    EVENT_IME_STATE              = 20,
    EVENT_IME_READING            = 21,
    EVENT_IME_READING_CLOSED     = 22,
    EVENT_IME_SELECTION          = 23,
    EVENT_IME_COMPOSITION        = 24,
    EVENT_CREATION_NOTICE  = 25,
    EVENT_KEY_DOWN         = 26,
    EVENT_KEY_UP           = 27,
    EVENT_FOCUS_LOST       = 28,
    EVENT_MOUSE_RELATIVE   = 29,
    EVENT_MOUSE_DOWN       = 30,
    EVENT_MOUSE_LEAVE      = 31,
    EVENT_MOUSE_MOVE       = 32,
    EVENT_MOUSE_UP         = 33,
    EVENT_MOUSE_WHEEL      = 34,
    EVENT_WINDOW_MOVED     = 35,
    EVENT_POSTED           = 36,  // {code, source, bytes} + data
    EVENT_OS_INPUT_25      = 37,
    EVENT_FOCUS_GAINED     = 38,
    EVENT_RESIZED          = 39,
    EVENT_PLAYBACK_ENDED   = 40,
    EVENT_TIMER            = 41,  // {key, seconds since armed}; to the timer's handler only
    EVENT_42               = 42,
    EVENT_TOUCH_DOWN       = 43,
    EVENT_TOUCH_MOVE       = 44,
    EVENT_TOUCH_UP         = 45,
    EVENTS                 = 46,  // ids below can be dispatched
    EVENT_SYNC_POINT       = 46,  // queues and recordings only
    EVENT_CHECK_VALUES     = 47,  // recordings only
};

// EvtMsg.source bits.
constexpr uint32_t EVT_SOURCE_STREAM = 1;  // replayed from the recorded stream
constexpr uint32_t EVT_SOURCE_LIVE   = 2;  // generated live by this context

struct EvtMsg {
    uint32_t  source;
    EvtId     id;
    uint32_t  bytes;     // payload size
    uint32_t* consumed;  // a handler writes non-zero to stop the dispatch
    void*     extra;     // event-specific output (the render tick's check values)
};

using EvtHandlerProc = void (*)(const EvtMsg& msg, const void* data);

// Render check values, cleared before every render tick.
struct EvtCheckValues {
    uint32_t value;
    float    f;
};

// Posted work: the body of an EVENT_POSTED record, followed by `bytes` bytes.
struct EvtPostedHdr {
    uint32_t code;
    uint32_t source;
    uint32_t bytes;
};
static_assert(sizeof(EvtPostedHdr) == 12);
constexpr uint32_t EVT_POST_MAX_BYTES = 0xFFFF - sizeof(EvtPostedHdr);  // 65523

// Timer payload.
struct EvtTimerData {
    uint32_t key;
    float    seconds;  // on the context clock since the timer was added
};
static_assert(sizeof(EvtTimerData) == 8);

struct EvtContext;

// ---- handlers (the current context) ----
void EvtHandlerRegister(EvtId id, EvtHandlerProc handler, int32_t priority);
void EvtHandlerUnregister(EvtId id, EvtHandlerProc handler);

// ---- posting (any thread) ----
// 1 accepted, 0 refused (the context is quitting, or bytes exceeds
// EVT_POST_MAX_BYTES).
uint32_t EvtPost(EvtContext* context, uint32_t source, uint32_t code, const void* data, uint32_t bytes);

// ---- timers (the current context) ----
void EvtTimerAdd(float seconds, EvtHandlerProc handler, uint32_t key);
void EvtTimerCancel(EvtHandlerProc handler, uint32_t key);

// ---- contexts ----
using EvtEndHook = void (*)();

// The interactive context; its first pass sends the start event, which runs
// createHandler on the worker that the context is bound to.
void EvtCreate(EvtHandlerProc createHandler, uint32_t startBytes, const void* startData,
               const char16_t recordFilename[]);
// An interactive context that replays the recording in the file recordFilename
// as fast as it can, then quits. A file that cannot be replayed is logged and
// the context quits at once.
void EvtCreatePlayback(EvtHandlerProc createHandler, const char16_t recordFilename[]);
void EvtQuit();
void EvtQuitCurrent();
// Brings the context's next pass forward to time (never back).
void EvtWake(EvtContext* context, uint32_t time);
EvtContext* EvtGetCurrentContext();
// The same, or null on a thread that runs no event context.
EvtContext* EvtFindCurrentContext();
uint32_t    EvtIsPlayback();
void        EvtSetMapId(uint32_t mapId);
void        EvtSetFrameRate(uint32_t fps);
uint32_t    EvtGetFrameRate();
void        EvtSetEndHook(EvtEndHook hook);
// The frame system hands the interactive context its graphics device: the
// context holds a duplicate of the handle until it ends. A device that does
// not validate is fatal.
void        EvtGrSetDevice(HGrDevice device);

// ---- recording and playback ----
// A completed load numbered number (any thread): a playback context waits at
// the recorded sync point until the same load completed here.
void     EvtSyncPoint(EvtContext* context, uint32_t number);
// Queues the whole recorded events of data (no stream header) for replay and
// sets *bytes to the count consumed; 0 when the stream queue refused one.
uint32_t EvtStreamInput(EvtContext* context, const void* data, uint32_t* bytes);
// The current context replays without waiting for real time.
void     EvtSetUnpaced();

// The executive's idle procedure; returns the milliseconds the worker may wait.
uint32_t EvtIdleProc(uint32_t nowMs, uint32_t workerNumber);
