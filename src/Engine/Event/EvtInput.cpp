/*
 * Turns OS input records and gamepad snapshots into event records on an EvtQueue. A pass runs from
 * EvtInputPump through EvtOsPump, which drains the input records into EvtOsTranslate, then
 * compares the gamepads, then lets the input providers post through the same translation. Two
 * copies of the input state are kept apart: s_state moves on as events are queued and decides what
 * the next record means, while s_asyncState moves on when EvtOsNote is told of an event. Between
 * queuing and noting the two can differ, so translation code must read the first and query code
 * the second.
 */
#include "Engine/Event/EvtInput.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Os/OsGamepad.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Os/OsQuit.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtQueue.h"

namespace {

// What the translation has queued so far.
struct TranslationState {
    // Pairs presses with releases: a release whose bit is clear here makes no event, Print Screen
    // excepted.
    BitArray       keysDown;
    uint32_t       modifiers;  // bit k while key k (0 Alt, 1 Ctrl, 2 Shift) is down
    uint32_t       buttons;
    // Bits of the held buttons that keep relative-mouse capture alive. Non-zero means capture is
    // on, and MouseMove then sends distances instead of positions.
    uint32_t       captureMask;
    // Last normalised position taken from an absolute mouse record. lastX is infinity after a
    // press during capture, see ButtonDown.
    float          lastX, lastY;
    uint32_t       touches;
    // Taken from the latest OS_MSG_SIZE. While either is zero, the conversions below give 0 for
    // that axis instead of dividing by it.
    uint32_t       clientWidth, clientHeight;
    // The snapshot each pad was last compared with; ComparePad queues only the differences from
    // it.
    OsGamepadState pads[OS_INPUT_MAX_GAMEPADS];
    bool           connected[OS_INPUT_MAX_GAMEPADS];
};
TranslationState s_state;

// What the dispatched events said; the interface's queries read this.
struct DispatchedState {
    EvtOsPair dpi;
    EvtOsPair clientSize;
    BitArray  keysDown;
    float     mouseX, mouseY;
    uint32_t  buttons;
    uint32_t  imeOpen, imeLanguage;
    uint32_t  padsConnected;  // bit per slot
    bool      padActive;      // the last input came from a gamepad
};
DispatchedState s_asyncState;

// The helpers here end in this push or in EvtQueuePush. The result is not looked at: once the
// queue has taken its quit event it refuses further records, and input translated after that is
// simply dropped.
void Queue(EvtQueue* queue, EvtId id, const void* data, uint32_t bytes) {
    EvtQueuePushMarked(queue, id, bytes, data);
}

// Copies the payload as raw bytes, so it suits only flat structs without pointers, such as the
// EvtOs... payloads.
template <class T>
void Queue(EvtQueue* queue, EvtId id, const T& payload) {
    Queue(queue, id, &payload, sizeof(payload));
}

void QueueWord(EvtQueue* queue, EvtId id, uint32_t word) {
    Queue(queue, id, &word, sizeof(word));
}

float NormX(int32_t x) {
    return s_state.clientWidth ? float(x) / float(s_state.clientWidth) : 0.0f;
}

// Flips the axis, so y grows upwards in events. The + 1 makes the bottom row exactly 0: with a
// height of 600, row 599 gives 1 - 600/600 = 0 and row 0 gives 1 - 1/600, about 0.998. Both axes
// thus run from 0 to just under 1 inside the client area.
float NormY(int32_t y) {
    return s_state.clientHeight ? 1.0f - float(y + 1) / float(s_state.clientHeight) : 0.0f;
}

float DeltaX(int32_t x) {
    return s_state.clientWidth ? float(x) / float(s_state.clientWidth) : 0.0f;
}

// A distance needs the sign flip of NormY but not its + 1: 60 rows downwards in a height of 600
// give -0.1, and no motion gives 0.
float DeltaY(int32_t y) {
    return s_state.clientHeight ? -float(y) / float(s_state.clientHeight) : 0.0f;
}

// The index counts 4-byte words, so word 6 is read at byte 24. The caller must have checked that
// the block is that long; memcpy makes the read independent of the block's alignment.
uint32_t Word(const void* block, uint32_t index) {
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(block) + index * 4, 4);
    return w;
}

// An input-method block goes out as `words` words and `tail` bytes after them,
// never reading past the block.
void QueueBlock(EvtQueue* queue, EvtId id, const void* block, uint32_t words, uint32_t extraWord,
                bool withExtra) {
    // The allocation's own size is the limit for what the block claims about itself. A null block
    // counts as 0 bytes and leaves at the next test, since the callers ask for 4 or 8 words. That
    // test must come before the reads of words 3, 6 and 7.
    size_t size = block ? MemSize(block) : 0;
    if (size < words * 4)
        return;
    // A composition's data is its text bytes plus its run bytes (words 6 and
    // 7); the run count (word 5) is no byte count, and taking it cut the runs off.
    const uint64_t tail64 = withExtra ? uint64_t(Word(block, 6)) + Word(block, 7) : Word(block, extraWord);
    // The sum is taken in 64 bits because two 32-bit counts could wrap to a small number and pass.
    // The subtraction cannot go below zero after the first size test. A block of 100 bytes with 8
    // words may claim at most 68 bytes of tail.
    if (tail64 > size - words * 4)
        return;
    const uint32_t tail = uint32_t(tail64);
    if (withExtra) {
        // Eight words, the byte count of what follows as a ninth, then the bytes.
        uint8_t head[36];
        // With 10 text bytes and 4 run bytes, tail is 14: the head takes 32 + 4 = 36 bytes and the
        // whole body is 50.
        std::memcpy(head, block, 32);
        std::memcpy(head + 32, &tail, 4);
        // The inserted count means that head and tail are no longer contiguous, so they go as two
        // pieces into one record. EvtQueuePushMarked takes a single piece, hence the source mark
        // is worked out here.
        EvtQueuePush(queue, id, sizeof(head), head, tail, static_cast<const uint8_t*>(block) + 32,
                     (EvtQueueFlags(queue) & EVT_QUEUE_MARK_SOURCE) != 0);
        return;
    }
    Queue(queue, id, block, words * 4 + tail);
}

// The word in EVENT_MOUSE_CAPTURE is 1 for an end and 0 for the start queued by EvtOsBeginCapture.
// The mask is cleared here for CaptureLost, which can arrive with bits still set; ButtonUp has
// already emptied it.
void EndCapture(EvtQueue* queue) {
    OsInputEndRelativeMouse();
    s_state.captureMask = 0;
    QueueWord(queue, EVENT_MOUSE_CAPTURE, 1);
}

// Does not test whether the key is already down, so each repeated press makes an event. The
// modifier bit is set before queuing: pressing Ctrl alone (key 1) reports modifiers 2. The key
// must be below KEYS, which EvtOsTranslate checks.
void KeyDown(EvtQueue* queue, uint32_t key, uint32_t flags) {
    BitArraySetBit(&s_state.keysDown, key);
    if (key < 3)
        s_state.modifiers |= 1u << key;
    Queue(queue, EVENT_KEY_DOWN, EvtOsKeyData{key, flags, s_state.modifiers});
}

void KeyUp(EvtQueue* queue, uint32_t key, uint32_t flags) {
    if (!BitArrayTest(s_state.keysDown, key)) {
        // Print Screen arrives as a release only.
        if (key != KEY_PRINT_SCREEN)
            return;
        // Makes up the missing press, so that a reader of the events still sees a press before the
        // release. It also sets the bit that is cleared next.
        KeyDown(queue, key, flags);
    }
    BitArrayClear(&s_state.keysDown, key);
    if (key < 3)
        s_state.modifiers &= ~(1u << key);
    Queue(queue, EVENT_KEY_UP, EvtOsKeyData{key, flags, s_state.modifiers});
}

// Used when the window is deactivated. The releases all carry modifiers 0, as if the keys went up
// together. With the bits cleared afterwards, a late OS release of one of these keys finds nothing
// to do in KeyUp, except for Print Screen.
void ReleaseKeys(EvtQueue* queue) {
    for (uint32_t key = 0; key < KEYS; ++key) {
        if (BitArrayTest(s_state.keysDown, key))
            Queue(queue, EVENT_KEY_UP, EvtOsKeyData{key, 0, 0});
    }
    s_state.keysDown.Clear();
    s_state.modifiers = 0;
}

// A press of a button already held is ignored, so presses and releases alternate for each button.
// The caller keeps msg.value below BUTTONS, which also keeps the shift in range.
void ButtonDown(EvtQueue* queue, const OsMsg& msg) {
    uint32_t bit = 1u << msg.value;
    if (s_state.buttons & bit)
        return;
    if (s_state.captureMask) {
        // No normalised position equals infinity, so the duplicate test in MouseMove cannot
        // swallow the first absolute move after capture, even when the pointer is back where it
        // was. This press event carries the infinite x as well.
        s_state.lastX = std::numeric_limits<float>::infinity();
    } else {
        s_state.lastX = NormX(msg.x);
        s_state.lastY = NormY(msg.y);
    }
    s_state.buttons |= bit;
    Queue(queue, EVENT_MOUSE_DOWN, EvtOsMouseData{msg.value, msg.flags, s_state.lastX, s_state.lastY,
                                                  s_state.buttons, s_state.modifiers});
}

void ButtonUp(EvtQueue* queue, const OsMsg& msg) {
    uint32_t bit = 1u << msg.value;
    if (!(s_state.buttons & bit))
        return;
    // A captured button leaves the last position alone; other buttons take it from the record.
    // With buttons 0 and 2 captured the mask is 5: releasing 2 leaves 1 and capture goes on,
    // releasing 0 then ends it. The capture event is queued ahead of the button's release.
    if (s_state.captureMask & bit) {
        s_state.captureMask &= ~bit;
        if (!s_state.captureMask)
            EndCapture(queue);
    } else {
        s_state.lastX = NormX(msg.x);
        s_state.lastY = NormY(msg.y);
    }
    s_state.buttons &= ~bit;
    Queue(queue, EVENT_MOUSE_UP, EvtOsMouseData{msg.value, 0, s_state.lastX, s_state.lastY,
                                                s_state.buttons, s_state.modifiers});
}

// The system took the mouse away, so releases of the held buttons may never arrive and are queued
// here. They use the last known position and report no buttons held. Clearing the bits makes
// ButtonUp ignore a release that does turn up later.
void CaptureLost(EvtQueue* queue) {
    if (s_state.captureMask)
        EndCapture(queue);
    for (uint32_t button = 0; button < BUTTONS; ++button) {
        if (s_state.buttons & (1u << button))
            Queue(queue, EVENT_MOUSE_UP, EvtOsMouseData{button, 0, s_state.lastX, s_state.lastY, 0,
                                                        s_state.modifiers});
    }
    s_state.buttons = 0;
}

void MouseMove(EvtQueue* queue, const OsMsg& msg) {
    if (s_state.captureMask) {
        // During capture x and y of the record are distances, not a position, so lastX and lastY
        // stay untouched.
        Queue(queue, EVENT_MOUSE_RELATIVE, EvtOsMouseData{EVT_OS_NO_BUTTON, 0, DeltaX(msg.x), DeltaY(msg.y),
                                                          s_state.buttons, s_state.modifiers});
        return;
    }
    float x = NormX(msg.x), y = NormY(msg.y);
    // A move that ends at the position already recorded makes no event. Presses, uncaptured
    // releases and wheel records update that position too, so a move reported right after them at
    // the same point is dropped.
    if (x == s_state.lastX && y == s_state.lastY)
        return;
    s_state.lastX = x;
    s_state.lastY = y;
    Queue(queue, EVENT_MOUSE_MOVE, EvtOsMouseData{EVT_OS_NO_BUTTON, 0, x, y, s_state.buttons,
                                                  s_state.modifiers});
}

// Keeps one bit per finger slot. The slot test comes first because the shift and the mask depend
// on it. A second press of a held slot and a release of a free one are ignored.
void Touch(EvtQueue* queue, const OsMsg& msg) {
    uint32_t slot = msg.value;
    if (slot >= OS_INPUT_MAX_TOUCH_SLOTS)
        return;
    uint32_t bit = 1u << slot;
    float    x = NormX(msg.x), y = NormY(msg.y);
    switch (msg.type) {
        case OS_MSG_TOUCH_DOWN:
            if (s_state.touches & bit)
                return;
            s_state.touches |= bit;
            Queue(queue, EVENT_TOUCH_DOWN, EvtOsTouchData{slot, x, y, msg.flags, s_state.touches});
            break;
        case OS_MSG_TOUCH_MOVE:
            Queue(queue, EVENT_TOUCH_MOVE, EvtOsTouchData{slot, x, y, 0, s_state.touches});
            break;
        // EvtOsTranslate passes only the three touch types, so this case is the release. The bit
        // goes first: with slots 0 and 1 down (3), releasing slot 0 reports touches 2.
        default:
            if (!(s_state.touches & bit))
                return;
            s_state.touches &= ~bit;
            Queue(queue, EVENT_TOUCH_UP, EvtOsTouchData{slot, x, y, 0, s_state.touches});
            break;
    }
}

// Queues what changed since the pad's last snapshot. A stick sends both coordinates when either
// changes, a trigger sends its value as x. An all-neutral snapshot therefore releases everything
// held, and repeating it queues nothing.
void ComparePad(EvtQueue* queue, uint32_t pad, const OsGamepadState& now) {
    OsGamepadState& was = s_state.pads[pad];
    if (now.leftX != was.leftX || now.leftY != was.leftY)
        Queue(queue, EVENT_PAD_AXIS, EvtOsPadAxisData{pad, 0, now.leftX, now.leftY});
    if (now.rightX != was.rightX || now.rightY != was.rightY)
        Queue(queue, EVENT_PAD_AXIS, EvtOsPadAxisData{pad, 1, now.rightX, now.rightY});
    if (now.leftTrigger != was.leftTrigger)
        Queue(queue, EVENT_PAD_AXIS, EvtOsPadAxisData{pad, 2, now.leftTrigger, 0});
    if (now.rightTrigger != was.rightTrigger)
        Queue(queue, EVENT_PAD_AXIS, EvtOsPadAxisData{pad, 3, now.rightTrigger, 0});
    // The exclusive or marks the buttons that differ, and the new state gives the direction. From
    // binary 0110 to 0011 the changed bits are 0101: bit 0 went down and bit 2 went up.
    uint32_t changed = now.buttons ^ was.buttons;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (changed & (1u << bit))
            Queue(queue, (now.buttons & (1u << bit)) ? EVENT_PAD_BUTTON_DOWN : EVENT_PAD_BUTTON_UP,
                  EvtOsPadButtonData{pad, bit});
    }
    was = now;
}

// The context is the queue that EvtOsPump hands over with this callback. A provider's record is
// translated like an OS one, so its data block is freed as well and must come from the same
// allocator.
void PostFromProvider(const OsMsg& msg, void* context) {
    EvtOsTranslate(static_cast<EvtQueue*>(context), msg);
}

}  // namespace

void EvtOsTranslate(EvtQueue* queue, const OsMsg& msg) {
    switch (msg.type) {
        case OS_MSG_CHAR:
        case OS_MSG_IME_CHAR:
            // Only the low 16 bits of the value go out, and of the flags only the repeat bit.
            Queue(queue, msg.type == OS_MSG_CHAR ? EVENT_CHAR : EVENT_IME_CHAR,
                  EvtOsCharData{uint16_t(msg.value), 0, msg.flags & OS_MSG_FLAG_REPEAT, s_state.modifiers});
            break;
        case OS_MSG_GR_READY:  Queue(queue, EVENT_GR_READY, nullptr, 0); break;
        case OS_MSG_GR_RESET:  Queue(queue, EVENT_GR_RESET, nullptr, 0); break;
        case OS_MSG_DPI:       Queue(queue, EVENT_DPI_CHANGED, EvtOsPair{msg.x, msg.y}); break;
        case OS_MSG_IME_CAND_CHANGE:
        case OS_MSG_IME_CAND_OPEN:
            // Eight words whose last one, word 7, counts the bytes behind them: a count of 40
            // gives a body of 32 + 40 = 72 bytes. The reading block further down works alike with
            // four words and its count in word 3.
            QueueBlock(queue, msg.type == OS_MSG_IME_CAND_CHANGE ? EVENT_IME_CANDIDATES_CHANGED
                                                                 : EVENT_IME_CANDIDATES_OPENED,
                       msg.data, 8, 7, false);
            break;
        case OS_MSG_IME_CAND_CLOSE:    Queue(queue, EVENT_IME_CANDIDATES_CLOSED, nullptr, 0); break;
        case OS_MSG_IME_READING_CLOSE: Queue(queue, EVENT_IME_READING_CLOSED, nullptr, 0); break;
        case OS_MSG_IME_STATE:
        case OS_MSG_IME_SELECTION:
            Queue(queue, msg.type == OS_MSG_IME_STATE ? EVENT_IME_STATE : EVENT_IME_SELECTION,
                  EvtOsImeData{msg.x, msg.value, msg.flags});
            break;
        case OS_MSG_IME_READING:     QueueBlock(queue, EVENT_IME_READING, msg.data, 4, 3, false); break;
        // The 0 is not used here: with the last argument true, the length comes from words 6 and
        // 7.
        case OS_MSG_IME_COMPOSITION: QueueBlock(queue, EVENT_IME_COMPOSITION, msg.data, 8, 0, true); break;
        case OS_MSG_KEY_DOWN:
            // KEYS bounds the key bit arrays, so a larger code is dropped before it reaches them.
            if (msg.value < KEYS)
                KeyDown(queue, msg.value, msg.flags);
            break;
        case OS_MSG_KEY_UP:
            if (msg.value < KEYS)
                KeyUp(queue, msg.value, msg.flags);
            break;
        case OS_MSG_KILL_FOCUS: Queue(queue, EVENT_FOCUS_LOST, nullptr, 0); break;
        case OS_MSG_MOUSE_DELTA:
            // Sent as relative motion whether or not capture is on, and without changing the last
            // absolute position.
            Queue(queue, EVENT_MOUSE_RELATIVE, EvtOsMouseData{EVT_OS_NO_BUTTON, 0, DeltaX(msg.x),
                                                              DeltaY(msg.y), s_state.buttons, s_state.modifiers});
            break;
        case OS_MSG_BUTTON_DOWN:
            if (msg.value < BUTTONS)
                ButtonDown(queue, msg);
            break;
        case OS_MSG_MOUSE_LEAVE: Queue(queue, EVENT_MOUSE_LEAVE, nullptr, 0); break;
        case OS_MSG_MOUSE_MOVE:  MouseMove(queue, msg); break;
        case OS_MSG_BUTTON_UP:
            if (msg.value < BUTTONS)
                ButtonUp(queue, msg);
            break;
        case OS_MSG_CAPTURE_LOST: CaptureLost(queue); break;
        case OS_MSG_WHEEL:
            // There is no meaningful pointer position during capture, so the wheel makes no event
            // then.
            if (s_state.captureMask)
                break;
            s_state.lastX = NormX(msg.x);
            s_state.lastY = NormY(msg.y);
            // The value holds a signed amount in an unsigned field: 0xFFFFFF88 has to become -120,
            // which the cast to int32_t does before the conversion to float.
            Queue(queue, EVENT_MOUSE_WHEEL, EvtOsWheelData{float(int32_t(msg.value)), 0, s_state.lastX,
                                                           s_state.lastY, s_state.buttons, s_state.modifiers});
            break;
        case OS_MSG_MOVE:          Queue(queue, EVENT_WINDOW_MOVED, EvtOsPair{msg.x, msg.y}); break;
        case OS_MSG_OSK_DISMISSED: Queue(queue, EVENT_OS_INPUT_25, nullptr, 0); break;
        case OS_MSG_ACTIVATE_APP:  QueueWord(queue, EVENT_ACTIVATE_APP, msg.value ? 1 : 0); break;
        case OS_MSG_ACTIVATE:
            // Losing activation releases the held keys, whose real releases may go to another
            // window. Gaining it queues nothing.
            if (!msg.value)
                ReleaseKeys(queue);
            break;
        case OS_MSG_SET_FOCUS: Queue(queue, EVENT_FOCUS_GAINED, nullptr, 0); break;
        case OS_MSG_SIZE:
            // Stored at translation, not at dispatch, so positions later in the same drain are
            // already scaled to the new size.
            s_state.clientWidth  = uint32_t(msg.x);
            s_state.clientHeight = uint32_t(msg.y);
            Queue(queue, EVENT_RESIZED, EvtOsPair{msg.x, msg.y});
            break;
        case OS_MSG_TOUCH_CANCEL:
            // The releases share the position of the cancel record and report touches 0, as if the
            // fingers lifted at once.
            for (uint32_t slot = 0; slot < OS_INPUT_MAX_TOUCH_SLOTS; ++slot) {
                if (s_state.touches & (1u << slot))
                    Queue(queue, EVENT_TOUCH_UP, EvtOsTouchData{slot, NormX(msg.x), NormY(msg.y), 0, 0});
            }
            s_state.touches = 0;
            break;
        case OS_MSG_TOUCH_DOWN:
        case OS_MSG_TOUCH_MOVE:
        case OS_MSG_TOUCH_UP:
            Touch(queue, msg);
            break;
        default:  // device changes and timers make no event
            break;
    }
    // The cases leave by break so that control gets here; a return inside one would leak the
    // block. The queue has copied the bytes by now. The caller's record still holds the pointer
    // and must not use it again.
    MemFree(msg.data);
}

void EvtOsPollGamepads(EvtQueue* queue) {
    for (uint32_t pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad) {
        OsGamepadState now{};
        if (OsGamepadGetState(pad, &now)) {
            if (!s_state.connected[pad]) {
                // Starting from neutral makes the comparison below report buttons already held and
                // sticks already tilted, after the connection event has gone out.
                s_state.pads[pad] = OsGamepadState{};
                QueueWord(queue, EVENT_PAD_CONNECTED, pad);
                s_state.connected[pad] = true;
            }
            ComparePad(queue, pad, now);
        } else {
            // Released buttons and centred axes go out before the disconnection.
            ComparePad(queue, pad, OsGamepadState{});
            if (s_state.connected[pad]) {
                QueueWord(queue, EVENT_PAD_DISCONNECTED, pad);
                s_state.connected[pad] = false;
            }
        }
    }
}

// The result of EvtOsPump can be ignored, since a quit message also leaves its event in the queue.
void EvtInputPump(EvtContext* ctx) {
    if (OsQuitSignalTake())
        EvtQuit();
    EvtOsPump(&ctx->queue);
}

bool EvtOsPump(EvtQueue* queue) {
    bool quit = false;
    // The work is in the condition: messages are pumped until none is left or one asks to quit.
    // Records gathered before the quit are still translated below.
    while (!quit && OsInputPumpMsg(&quit)) {
    }
    OsMsg msg;
    while (OsInputGetMsg(&msg))
        EvtOsTranslate(queue, msg);
    EvtOsPollGamepads(queue);
    OsInputProviderPoll(PostFromProvider, queue);
    // Must come last. The quit event closes the queue, and input queued behind it would be
    // refused.
    if (quit)
        Queue(queue, EVENT_QUIT, nullptr, 0);
    return quit;
}

// Each payload is copied out only if the record is long enough; a shorter one leaves the stored
// values as they were. Indices are checked again because a replayed event has not passed the tests
// in EvtOsTranslate.
void EvtOsNote(EvtId id, const void* data, uint32_t bytes) {
    switch (id) {
        case EVENT_PAD_CONNECTED:
        case EVENT_PAD_DISCONNECTED: {
            uint32_t pad;
            if (bytes < sizeof(pad))
                break;
            std::memcpy(&pad, data, sizeof(pad));
            if (pad >= OS_INPUT_MAX_GAMEPADS)
                break;
            if (id == EVENT_PAD_CONNECTED)
                s_asyncState.padsConnected |= 1u << pad;
            else
                s_asyncState.padsConnected &= ~(1u << pad);
            break;
        }
        case EVENT_PAD_AXIS:
        case EVENT_PAD_BUTTON_DOWN:
        case EVENT_PAD_BUTTON_UP:
            s_asyncState.padActive = true;
            break;
        case EVENT_CHAR:
            s_asyncState.padActive = false;
            break;
        case EVENT_DPI_CHANGED:
            if (bytes >= sizeof(EvtOsPair))
                std::memcpy(&s_asyncState.dpi, data, sizeof(EvtOsPair));
            break;
        case EVENT_RESIZED:
            if (bytes >= sizeof(EvtOsPair))
                std::memcpy(&s_asyncState.clientSize, data, sizeof(EvtOsPair));
            break;
        case EVENT_KEY_DOWN:
        case EVENT_KEY_UP: {
            // The switch away from the gamepad depends on the event's id alone, so it comes before
            // the size test.
            s_asyncState.padActive = false;
            EvtOsKeyData key;
            if (bytes < sizeof(key))
                break;
            std::memcpy(&key, data, sizeof(key));
            if (key.key >= KEYS)
                break;
            if (id == EVENT_KEY_DOWN)
                BitArraySetBit(&s_asyncState.keysDown, key.key);
            else
                BitArrayClear(&s_asyncState.keysDown, key.key);
            break;
        }
        case EVENT_MOUSE_DOWN:
        case EVENT_MOUSE_MOVE:
        case EVENT_MOUSE_UP:
        case EVENT_MOUSE_WHEEL: {
            // Wheel events are read through this struct too. That works because both payloads are
            // 24 bytes with x, y and buttons at the same offsets; changing one layout means
            // changing the other.
            EvtOsMouseData mouse;
            s_asyncState.padActive = false;
            if (bytes < sizeof(mouse))
                break;
            std::memcpy(&mouse, data, sizeof(mouse));
            s_asyncState.mouseX  = mouse.x;
            s_asyncState.mouseY  = mouse.y;
            s_asyncState.buttons = mouse.buttons;
            break;
        }
        case EVENT_IME_STATE: {
            EvtOsImeData ime;
            if (bytes < sizeof(ime))
                break;
            std::memcpy(&ime, data, sizeof(ime));
            // The general fields of the payload have fixed roles for this event: value is the open
            // state, flags the language.
            s_asyncState.imeOpen     = ime.value;
            s_asyncState.imeLanguage = ime.flags;
            break;
        }
        // Relative motion, touches and capture changes end here: they alter neither the stored
        // mouse position nor padActive.
        default:
            break;
    }
}

void EvtOsBeginCapture(uint32_t button) {
    ASSERT(button < BUTTONS);
    ASSERTMSG(s_asyncState.buttons, "s_asyncState.buttonState");
    EvtContext* ctx = EvtGetCurrentContext();
    uint32_t    bit = 1u << button;
    // The assertion above looks at dispatched state, this test at translated state. The press may
    // be in dispatch while its release is already translated; capturing then would wait for a
    // release that has already passed.
    if (!ctx || EvtIsPlayback() || !(s_state.buttons & bit))
        return;
    if (!OsInputBeginRelativeMouse())
        return;
    // Only the first button announces the capture. Further ones add their bit, and the end is
    // announced when the last bit goes.
    bool first = !s_state.captureMask;
    s_state.captureMask |= bit;
    if (first)
        QueueWord(&ctx->queue, EVENT_MOUSE_CAPTURE, 0);
}

EvtOsPair EvtOsGetDpi() {
    return s_asyncState.dpi;
}

EvtOsPair EvtOsGetClientSize() {
    return s_asyncState.clientSize;
}

bool EvtOsIsButtonDown(uint32_t button) {
    ASSERTMSG(button < BUTTONS, "button < BUTTONS");
    return (s_asyncState.buttons >> button) & 1;
}

bool EvtOsIsKeyDown(uint32_t key) {
    ASSERTMSG(key < KEYS, "key < KEYS");
    return BitArrayTest(s_asyncState.keysDown, key);
}

// Asks the OS layer at the time of the call and does not use s_asyncState.
bool EvtOsIsKeyToggled(uint32_t key) {
    ASSERTMSG(key < KEYS, "key < KEYS");
    return OsInputIsKeyToggled(key);
}

uint32_t EvtOsGetImeOpenState() {
    return s_asyncState.imeOpen;
}

uint32_t EvtOsGetImeLanguage() {
    return s_asyncState.imeLanguage;
}

// Writes the same two fields as a noted EVENT_IME_STATE, but at once and without queuing an event.
// The x field is not used.
void EvtOsSetImeState(const EvtOsImeData& state) {
    s_asyncState.imeOpen     = state.value;
    s_asyncState.imeLanguage = state.flags;
}

// Queues no releases for what was held. Positions come out as 0 until the next size record
// arrives.
void EvtOsReset() {
    s_state      = TranslationState();
    s_asyncState = DispatchedState();
}

uint32_t EvtOsGetGamepadCount() {
    uint32_t count = 0;
    // Adds up the slot bits: pads 0 and 2 connected give binary 101 and a count of 2.
    for (uint32_t pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad)
        count += (s_asyncState.padsConnected >> pad) & 1;
    return count;
}

uint32_t EvtOsIsGamepadActive() {
    return s_asyncState.padActive ? 1 : 0;
}
