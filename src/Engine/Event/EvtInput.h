// OS input to events. At the start of every pass the interactive context
// pumps the window messages, takes the translated input records and the
// gamepad states, and turns them into events appended to its posted-event
// queue. The translation keeps what it needs for consistent events (keys and
// buttons held, last mouse position, touches, relative-mouse capture). A
// second copy of input state, noted as events are dispatched (and replayed),
// answers the interface's input queries. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Os/OsInput.h"
#include "Engine/Event/Evt.h"

struct EvtQueue;
struct EvtContext;

// The OS pass of the interactive context (start of every pass): the process's
// quit signals become a quit request, then window input (EvtOsPump).
void EvtInputPump(EvtContext* ctx);

// Payloads: fixed 32-bit fields; positions are normalised floats.
struct EvtOsCharData {
    uint16_t unit;
    uint16_t zero;
    uint32_t repeat;  // 0x4000 when repeated
    uint32_t modifiers;
};
struct EvtOsKeyData {
    uint32_t key;
    uint32_t repeat;
    uint32_t modifiers;  // after the change
};
struct EvtOsMouseData {
    uint32_t button;  // EVT_OS_NO_BUTTON for motion
    uint32_t flag;    // double click on a press
    float    x, y;
    uint32_t buttons;
    uint32_t modifiers;
};
struct EvtOsWheelData {
    float    delta;
    uint32_t zero;
    float    x, y;
    uint32_t buttons;
    uint32_t modifiers;
};
struct EvtOsTouchData {
    uint32_t slot;
    float    x, y;
    uint32_t flags;
    uint32_t touches;
};
struct EvtOsPair {
    int32_t x, y;
};
struct EvtOsPadAxisData {
    uint32_t pad;
    uint32_t axis;  // 0 left stick, 1 right stick, 2 left trigger, 3 right trigger
    float    x, y;
};
struct EvtOsPadButtonData {
    uint32_t pad;
    uint32_t bit;
};
struct EvtOsImeData {
    int32_t  x;
    uint32_t value;
    uint32_t flags;
};
static_assert(sizeof(EvtOsCharData) == 12 && sizeof(EvtOsKeyData) == 12);
static_assert(sizeof(EvtOsMouseData) == 24 && sizeof(EvtOsWheelData) == 24);
static_assert(sizeof(EvtOsTouchData) == 20 && sizeof(EvtOsPair) == 8);
static_assert(sizeof(EvtOsPadAxisData) == 16 && sizeof(EvtOsPadButtonData) == 8);
static_assert(sizeof(EvtOsImeData) == 12);

constexpr uint32_t EVT_OS_NO_BUTTON = 5;
constexpr uint32_t BUTTONS          = 5;

// The OS pass of the interactive context: pump, translate, poll gamepads and
// input providers; a quit message queues the quit event. True when it did.
bool EvtOsPump(EvtQueue* queue);
// Translates one record into events on `queue`; frees the record's block.
void EvtOsTranslate(EvtQueue* queue, const OsMsg& msg);
void EvtOsPollGamepads(EvtQueue* queue);

// Notes an event before its dispatch (also when replayed) for the queries.
void EvtOsNote(EvtId id, const void* data, uint32_t bytes);

// Starts relative-mouse capture for a held button; a playback context ignores it.
void EvtOsBeginCapture(uint32_t button);

EvtOsPair EvtOsGetDpi();
EvtOsPair EvtOsGetClientSize();
bool      EvtOsIsButtonDown(uint32_t button);
bool      EvtOsIsKeyDown(uint32_t key);
bool      EvtOsIsKeyToggled(uint32_t key);
uint32_t  EvtOsGetImeOpenState();
uint32_t  EvtOsGetImeLanguage();
void      EvtOsSetImeState(const EvtOsImeData& state);
// Gamepads connected as the dispatched events said, and whether the last
// input came from one (not from the keyboard or the mouse).
uint32_t  EvtOsGetGamepadCount();
uint32_t  EvtOsIsGamepadActive();

// Forgets all input state (tests; the end of the interactive context).
void EvtOsReset();
