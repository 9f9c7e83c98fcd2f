/*
 * Turns window messages into OsMsg records for the event system. OsInputPostWindowMsg notes key
 * times, splits touch messages into contacts and copies the rest into a byte queue; OsInputPostMsg
 * adds ready-made records to that queue. OsInputGetMsg pops records in order and runs them through
 * OsInputTranslateMsg, skipping those that yield nothing. Translation also updates shared mouse
 * state, so records must be translated in the order they were queued. Two sorted copies of one key
 * table serve lookups in both directions, and a priority list of providers supplies polled input
 * and the on-screen keyboard.
 */
#include "Base/Os/OsInput.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/Linux/LxGamepad.h"
#include "Base/Os/Linux/LxKeyboard.h"
#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/OsIme.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

//----------------------------------------------------------------------------
// Key table: virtual key (bit 31 = extended variant) -> key code

struct KeyRow {
    uint32_t vKey;
    uint32_t key;
};

constexpr uint32_t X = VK_EXTENDED;

// Several virtual keys may share one code, but a virtual key must appear only once. For codes with
// two rows the order here matters: 95 lists 0x60 before 0x2D, so the reverse lookup finds the
// digit and not the navigation key.
constexpr KeyRow kKeyRows[] = {
    // letters, digits, function keys, numeric pad digits
    {'A', 65}, {'B', 66}, {'C', 67}, {'D', 68}, {'E', 69}, {'F', 70}, {'G', 71}, {'H', 72},
    {'I', 73}, {'J', 74}, {'K', 75}, {'L', 76}, {'M', 77}, {'N', 78}, {'O', 79}, {'P', 80},
    {'Q', 81}, {'R', 82}, {'S', 83}, {'T', 84}, {'U', 85}, {'V', 86}, {'W', 87}, {'X', 88},
    {'Y', 89}, {'Z', 90},
    {'0', 48}, {'1', 49}, {'2', 50}, {'3', 51}, {'4', 52}, {'5', 53}, {'6', 54}, {'7', 55},
    {'8', 56}, {'9', 57},
    {0x70, 32}, {0x71, 33}, {0x72, 34}, {0x73, 35}, {0x74, 36}, {0x75, 37}, {0x76, 38},
    {0x77, 39}, {0x78, 40}, {0x79, 41}, {0x7A, 42}, {0x7B, 43},
    {0x60, 95}, {0x61, 96}, {0x62, 97}, {0x63, 98}, {0x64, 99}, {0x65, 100}, {0x66, 101},
    {0x67, 102}, {0x68, 103}, {0x69, 104},
    // editing and modifier keys
    {0x08, 18}, {0x09, 22}, {0x0C, 100}, {0x0D, 20}, {0x10, 2}, {0x11, 1}, {0x12, 0}, {0x14, 5},
    {0x15, 112}, {0x19, 113}, {0x1B, 9}, {0x20, 21},
    // navigation keys without the extended bit: the numeric pad with Num Lock off
    {0x21, 104}, {0x22, 98}, {0x23, 96}, {0x24, 102}, {0x25, 99}, {0x26, 103}, {0x27, 101},
    {0x28, 97}, {0x2D, 95}, {0x2E, 92},
    // numeric pad operators
    {0x6A, 94}, {0x6B, 91}, {0x6D, 106}, {0x6E, 92}, {0x6F, 93},
    // punctuation
    {0xBA, 14}, {0xBB, 8}, {0xBC, 6}, {0xBD, 7}, {0xBE, 12}, {0xBF, 15}, {0xC0, 17}, {0xDB, 10},
    {0xDC, 4}, {0xDD, 13}, {0xDE, 3},
    // extended keys
    {X | 0x0D, 105}, {X | 0x11, 115}, {X | 0x12, 114}, {X | 0x21, 27}, {X | 0x22, 26},
    {X | 0x23, 23}, {X | 0x24, 24}, {X | 0x25, 29}, {X | 0x26, 31}, {X | 0x27, 30},
    {X | 0x28, 28}, {X | 0x2D, 25}, {X | 0x2E, 19}, {X | 0x90, 11}, {X | 0xBF, 93},
};
constexpr size_t kKeyRowCount = sizeof(kKeyRows) / sizeof(kKeyRows[0]);
// Catches a row lost or added by accident; change the number together with the table.
static_assert(kKeyRowCount == 111);

// Stable, so that of two rows with one code the first in the table is found first.
template <class Less>
void InsertionSort(KeyRow* rows, size_t n, Less less) {
    // Only a strictly smaller row moves past its neighbour, so equal rows keep their table order.
    for (size_t i = 1; i < n; ++i) {
        KeyRow row = rows[i];
        size_t j   = i;
        for (; j > 0 && less(row, rows[j - 1]); --j)
            rows[j] = rows[j - 1];
        rows[j] = row;
    }
}

// The table sorted once by virtual key and once by key code, so both directions can use a binary
// search. It is filled during static initialization, so initializers in other source files must
// not count on it being ready.
struct KeyTables {
    KeyRow byVKey[kKeyRowCount];
    KeyRow byKey[kKeyRowCount];
    KeyTables() {
        std::copy(kKeyRows, kKeyRows + kKeyRowCount, byVKey);
        std::copy(kKeyRows, kKeyRows + kKeyRowCount, byKey);
        InsertionSort(byVKey, kKeyRowCount, [](const KeyRow& a, const KeyRow& b) { return a.vKey < b.vKey; });
        InsertionSort(byKey, kKeyRowCount, [](const KeyRow& a, const KeyRow& b) { return a.key < b.key; });
    }
};
const KeyTables s_keys;

//----------------------------------------------------------------------------
// The message queue: one byte array of OsWinMsg records

constexpr uint32_t kQueueGrowth = 4096;

// Positions are byte offsets, not pointers, because growing may move the buffer and trimming
// shifts its contents. Unread records lie between readOffset and used. closeOffset is the place of
// the latest WM_CLOSE from the window procedure, or -1, and marks holds the fill levels noted by
// the last two trims.
struct MsgQueue {
    uint8_t* buffer      = nullptr;
    uint32_t capacity    = 0;
    uint32_t used        = 0;
    int32_t  closeOffset = -1;
    uint32_t readOffset  = 0;
    uint32_t size        = 0;
    uint32_t marks[2]    = {0, 0};
    uint32_t toggle      = 0;
};
MsgQueue s_queue;

// Copies the record to the end of the queue. Its data pointer is copied as it is, so the block now
// belongs to the queued record and is freed on translation or reset.
void QueuePush(const OsWinMsg& record, bool fromProc) {
    constexpr uint32_t size = sizeof(OsWinMsg);
    if (!s_queue.size)
        s_queue.size = size;
    if (s_queue.used + size > s_queue.capacity) {
        uint32_t want    = s_queue.used + size;
        // Rounds up to whole steps of 4096: a need of 4100 bytes gives 8195 / 4096 = 2 steps, so
        // 8192 bytes.
        s_queue.capacity = (want + kQueueGrowth - 1) / kQueueGrowth * kQueueGrowth;
        s_queue.buffer   = static_cast<uint8_t*>(MEMREALLOC(s_queue.buffer, s_queue.capacity, 0));
    }
    // Noted before used advances, so the offset points at the start of this record. Trimming needs
    // it to notice a close request that it throws away.
    if (fromProc && record.message == WM_CLOSE)
        s_queue.closeOffset = int32_t(s_queue.used);
    std::memcpy(s_queue.buffer + s_queue.used, &record, size);
    s_queue.used += size;
}

// Copies out the oldest unread record, or returns false and leaves the output untouched when there
// is none.
bool QueuePop(OsWinMsg* record) {
    if (!s_queue.size || s_queue.used - s_queue.readOffset < s_queue.size)
        return false;
    std::memcpy(record, s_queue.buffer + s_queue.readOffset, s_queue.size);
    s_queue.readOffset += s_queue.size;
    // Once everything is read, all offsets go back to the start together, since the old marks and
    // close offset would point into records not yet written. The buffer itself is kept for reuse.
    if (s_queue.readOffset == s_queue.used) {
        s_queue.used        = 0;
        s_queue.closeOffset = -1;
        s_queue.readOffset  = 0;
        s_queue.marks[0] = s_queue.marks[1] = 0;
    }
    return true;
}

// Moves an offset down after cut bytes leave the front, stopping at 0 when it lay inside the
// removed part: 160 less 100 gives 60, while 40 less 100 gives 0.
uint32_t LowerBy(uint32_t v, uint32_t cut) {
    return v > cut ? v - cut : 0;
}

//----------------------------------------------------------------------------
// Mouse, touch, providers

struct MouseState {
    uint32_t held;       // bit n = button n held
    bool     relative;
    bool     tracking;   // leave notification armed
    int32_t  screenWidth, screenHeight;
};
MouseState s_mouse;

// The index of a slot is the touch number reported to the event system. Slots are marked free
// instead of removed, so the numbers of other active contacts never shift.
struct TouchSlot {
    bool     inUse;
    uint64_t id;
};
TArray<TouchSlot> s_touchSlots;

// Holds a bare pointer: the provider must stay alive until it is removed or the state is reset.
struct ProviderNode {
    OsInputProvider* provider;
    int32_t          priority;
};
TArray<ProviderNode> s_providers;

//----------------------------------------------------------------------------
// Translation

void Fill(OsMsg* out, uint32_t type, int32_t x = 0, int32_t y = 0, uint32_t value = 0,
          uint32_t flags = 0) {
    *out = OsMsg{type, x, y, value, flags, nullptr};
}

// Bit 30 of lParam, the key's previous state, lands on bit 14 after the shift, which is 0x4000.
uint32_t RepeatFlags(uint32_t lParam) {
    return (lParam >> 16) & OS_MSG_FLAG_REPEAT;
}

// Finds the key by the scan code in bits 16 to 23 of lParam, not by wParam, so codes follow the
// physical position whatever the layout. Print Screen is the exception and is recognised by its
// virtual key. The result is at most KEY_UNKNOWN, which keeps it a valid index into s_keyTimes.
uint32_t KeyOfMsg(uint32_t wParam, uint32_t lParam) {
    if (wParam == VK_SNAPSHOT)
        return KEY_PRINT_SCREEN;
    uint32_t vKey = LxKeyUsScanToVk(uint8_t(lParam >> 16));
    ASSERT(!(vKey & VK_EXTENDED));
    if (lParam & KEY_LPARAM_EXTENDED)
        vKey |= VK_EXTENDED;
    return OsInputKeyOfVirtualKey(vKey);
}

// The display server's times of each key's latest press and release, taken
// as the message is queued (a frame may read both at once).
struct KeyTime {
    uint32_t ms;
    bool     known;
};
// The second index is 0 for the release and 1 for the press. Keys without a code share the
// KEY_UNKNOWN entry.
KeyTime s_keyTimes[KEYS][2];

void NoteKeyTime(uint32_t message, uint32_t wParam, uint32_t lParam) {
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    if (!down && message != WM_KEYUP && message != WM_SYSKEYUP)
        return;
    // A held key's repeats are not its press.
    if (down && (lParam & KEY_LPARAM_PREVIOUS))
        return;
    KeyTime& t = s_keyTimes[KeyOfMsg(wParam, lParam)][down];
    // When no time is available this also invalidates the entry, so an older press or release is
    // not mistaken for this one.
    t.known    = LxInputEventTime(&t.ms);
}

int TranslateKey(const OsWinMsg& in, OsMsg* out) {
    const uint32_t key = KeyOfMsg(in.wParam, in.lParam);
    // Alt+Enter and Alt+F4 stay with the system.
    if (in.message == WM_SYSKEYDOWN && (key == 20 || key == 35))
        return 0;
    // The input method has taken this key press, so it must not also act as a key.
    if (in.wParam == VK_PROCESSKEY)
        return 0;
    uint32_t type;
    switch (in.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: type = OS_MSG_KEY_DOWN; break;
        case WM_KEYUP:
        case WM_SYSKEYUP:   type = OS_MSG_KEY_UP; break;
        default:            NO_VALID_CASE(input.message);
    }
    Fill(out, type, 0, 0, key, RepeatFlags(in.lParam));
    return 1;
}

// Kind is 0 for down, 1 for up and 2 for a double click, which is reported as a down with a flag.
// The mouse is captured at the first button held and let go after the last, so a drag keeps
// reporting outside the window.
int TranslateButton(const OsWinMsg& in, uint32_t button, int kind, OsMsg* out) {
    int32_t x = LParamX(in.lParam), y = LParamY(in.lParam);
    if (kind == 1) {  // up
        // The bit is cleared before capture is released: WM_CAPTURECHANGED is ignored when no
        // button is held, so an ordinary release does not also report a lost capture.
        s_mouse.held &= ~(1u << button);
        if (!s_mouse.held)
            LxWindowCapture(in.window, false);
        Fill(out, OS_MSG_BUTTON_UP, x, y, button);
        return 1;
    }
    if (!s_mouse.held)
        LxWindowCapture(in.window, true);
    s_mouse.held |= 1u << button;
    Fill(out, OS_MSG_BUTTON_DOWN, x, y, button, kind == 2 ? OS_MSG_FLAG_DBLCLICK : 0);
    return 1;
}

int TranslateChar(const OsWinMsg& in, uint32_t type, OsMsg* out) {
    // Control characters such as backspace (8) and Enter (13), and delete (127), are not text;
    // those keys are reported through the key messages.
    if (in.wParam < 32 || in.wParam == 127)
        return 0;
    Fill(out, type, 0, 0, in.wParam & 0xFFFF, RepeatFlags(in.lParam));
    return 1;
}

// Records that carry a complete OsMsg hand it over; the other input-method
// records have no translator on this platform and are dropped with their block.
int TranslateCarried(const OsWinMsg& in, OsMsg* out) {
    if (in.message == OS_WM_OSMSG && in.data) {
        // The copied record may own a data block of its own, which passes to the caller. Only the
        // carrier block is freed here.
        std::memcpy(out, in.data, sizeof(OsMsg));
        MemFree(in.data);
        return 1;
    }
    MemFree(in.data);
    return 0;
}

// Gives a new contact the lowest free slot and finds later moves and lifts by their id. With slots
// 0 and 2 in use, the next contact gets 1. A contact that never got a slot has its moves and lifts
// ignored as well.
void TouchContact(OsWindow window, const OsTouchInput& touch) {
    uint32_t message, slot = 0;
    uint32_t count = s_touchSlots.Count();
    if (touch.flags & TOUCHEVENTF_DOWN) {
        while (slot < count && s_touchSlots[slot].inUse)
            ++slot;
        // Slots beyond the event system's 32-bit mask would alias lower ones.
        if (slot >= OS_INPUT_MAX_TOUCH_SLOTS)
            return;
        // Reached when no earlier slot is free, so the list grows by exactly the entry written
        // next.
        if (slot == count)
            s_touchSlots.Add(TouchSlot{false, 0});
        s_touchSlots[slot] = TouchSlot{true, touch.id};
        message            = OS_WM_TOUCH_DOWN;
    } else if (touch.flags & (TOUCHEVENTF_UP | TOUCHEVENTF_MOVE)) {
        while (slot < count && !(s_touchSlots[slot].inUse && s_touchSlots[slot].id == touch.id))
            ++slot;
        if (slot == count)
            return;
        if (touch.flags & TOUCHEVENTF_UP) {
            // The slot becomes free at once, though the queued lift still carries its number.
            // Queue order ensures that the lift is read before a new touch down in the same slot.
            s_touchSlots[slot].inUse = false;
            message                  = OS_WM_TOUCH_UP;
        } else {
            message = OS_WM_TOUCH_MOVE;
        }
    } else {
        return;
    }
    OsInputPostMsg(OsWinMsg{window, message, slot, MakeLParam(touch.x, touch.y), nullptr});
}

// Accepts 1 to 16 contacts, the size of the local array, and returns 1 only when they were fetched
// and handled.
int ConvertTouch(OsWindow window, uint32_t wParam, uint32_t lParam) {
    uint32_t     n = wParam & 0xFFFF;
    OsTouchInput inputs[16];
    if (n == 0 || n > 16 || !LxGetTouchInput(lParam, n, inputs))
        return 0;
    for (uint32_t i = 0; i < n; ++i)
        TouchContact(window, inputs[i]);
    return 1;
}

}  // namespace

// The search yields the first row not below vKey, so equality must still be checked. Extended keys
// match only extended rows: 0x25 gives 99, its extended variant gives 29, and extended 'A' has no
// row and gives KEY_UNKNOWN.
uint32_t OsInputKeyOfVirtualKey(uint32_t vKey) {
    const KeyRow* end = s_keys.byVKey + kKeyRowCount;
    const KeyRow* row = std::lower_bound(s_keys.byVKey, end, vKey,
                                         [](const KeyRow& r, uint32_t v) { return r.vKey < v; });
    return row != end && row->vKey == vKey ? row->key : KEY_UNKNOWN;
}

// Returns nonzero only for a touch message that was converted; its contacts are queued one by one
// instead of the message itself.
int OsInputPostWindowMsg(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    if (message == WM_TOUCH)
        return ConvertTouch(window, wParam, lParam);
    NoteKeyTime(message, wParam, lParam);
    QueuePush(OsWinMsg{window, message, wParam, lParam, nullptr}, true);
    return 0;
}

// Leaves *ms unwritten when it returns false.
bool OsInputKeyEventTime(uint32_t key, bool down, uint32_t* ms) {
    if (key >= KEYS || !s_keyTimes[key][down].known)
        return false;
    *ms = s_keyTimes[key][down].ms;
    return true;
}

int OsInputPostMsg(const OsWinMsg& record) {
    // Passing false keeps a WM_CLOSE posted this way out of closeOffset, so trimming it away
    // unread does not destroy the window.
    QueuePush(record, false);
    return 1;
}

int OsInputPumpMsg(bool* quit) {
    return LxPumpMessage(quit) ? 1 : 0;
}

int OsInputGetMsg(OsMsg* osMsg) {
    ASSERT(osMsg);
    OsWinMsg record;
    // Records that translate to nothing are used up here, so a return of 0 means the queue is
    // empty, not that one message was ignored.
    while (QueuePop(&record)) {
        if (OsInputTranslateMsg(record, osMsg))
            return 1;
    }
    return 0;
}

// Returns 1 when out was filled and 0 when the message gives no record. Some messages that return
// 0 still have an effect, such as destroying the window or storing the screen size.
int OsInputTranslateMsg(const OsWinMsg& in, OsMsg* out) {
    int32_t x = LParamX(in.lParam), y = LParamY(in.lParam);
    switch (in.message) {
        case WM_MOVE:        Fill(out, OS_MSG_MOVE, x, y); return 1;
        // Width and height are unsigned halves of lParam: 0x02D00500 gives 1280 by 720.
        case WM_SIZE:        Fill(out, OS_MSG_SIZE, int32_t(in.lParam & 0xFFFF), int32_t(in.lParam >> 16)); return 1;
        case WM_ACTIVATE:    Fill(out, OS_MSG_ACTIVATE, 0, 0, (in.wParam & 0xFFFF) != 0); return 1;
        case WM_SETFOCUS:    Fill(out, OS_MSG_SET_FOCUS); return 1;
        case WM_KILLFOCUS:   Fill(out, OS_MSG_KILL_FOCUS); return 1;
        case WM_CLOSE:       LxWindowDestroy(in.window); return 0;
        case WM_ACTIVATEAPP: Fill(out, OS_MSG_ACTIVATE_APP, 0, 0, in.wParam); return 1;
        case WM_DISPLAYCHANGE:
            s_mouse.screenWidth  = int32_t(in.lParam & 0xFFFF);
            s_mouse.screenHeight = int32_t(in.lParam >> 16);
            return 0;
        case WM_TIMER:       Fill(out, OS_MSG_TIMER); return 1;
        case WM_DEVICECHANGE:
            if (in.wParam != DBT_DEVICEARRIVAL && in.wParam != DBT_DEVICEREMOVECOMPLETE)
                return 0;
            Fill(out, OS_MSG_DEVICE_CHANGE, 0, 0, in.wParam == DBT_DEVICEARRIVAL);
            return 1;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:    return TranslateKey(in, out);
        case WM_CHAR:        return TranslateChar(in, OS_MSG_CHAR, out);
        case OS_WM_IME_CHAR: return TranslateChar(in, OS_MSG_IME_CHAR, out);
        case WM_MOUSEMOVE:
            // Plain moves and OS_WM_MOUSE_DELTA exclude each other: relative mode drops the
            // former, normal mode the latter, so one motion is not counted twice.
            if (s_mouse.relative)
                return 0;
            s_mouse.tracking = true;  // leave notices are always armed here
            Fill(out, OS_MSG_MOUSE_MOVE, x, y);
            return 1;
        case WM_LBUTTONDOWN:   return TranslateButton(in, 0, 0, out);
        case WM_LBUTTONUP:     return TranslateButton(in, 0, 1, out);
        case WM_LBUTTONDBLCLK: return TranslateButton(in, 0, 2, out);
        case WM_RBUTTONDOWN:   return TranslateButton(in, 2, 0, out);
        case WM_RBUTTONUP:     return TranslateButton(in, 2, 1, out);
        case WM_RBUTTONDBLCLK: return TranslateButton(in, 2, 2, out);
        case WM_MBUTTONDOWN:   return TranslateButton(in, 1, 0, out);
        case WM_MBUTTONUP:     return TranslateButton(in, 1, 1, out);
        case WM_MBUTTONDBLCLK: return TranslateButton(in, 1, 2, out);
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
        case WM_XBUTTONDBLCLK:
            // The down, up and double-click messages have consecutive numbers, so the difference
            // is 0, 1 or 2, just the kind that TranslateButton expects.
            return TranslateButton(in, (in.wParam >> 16) == XBUTTON1 ? 3 : 4,
                                   int(in.message - WM_XBUTTONDOWN), out);
        case WM_MOUSEWHEEL:
            // Wheel messages carry screen coordinates, unlike the other mouse messages, so they
            // are converted first.
            if (!LxWindowScreenToClient(in.window, &x, &y))
                return 0;
            // The wheel step is signed: 0xFF88 becomes -120 and is stored in the unsigned value as
            // 0xFFFFFF88. The reader must cast it back to a signed integer.
            Fill(out, OS_MSG_WHEEL, x, y, uint32_t(int32_t(int16_t(in.wParam >> 16))));
            return 1;
        case WM_CAPTURECHANGED:
            if (!s_mouse.held)
                return 0;
            // Forgets all held buttons at once, so the next press counts as the first and takes
            // the capture again.
            s_mouse.held = 0;
            Fill(out, OS_MSG_CAPTURE_LOST);
            return 1;
        case WM_MOUSELEAVE:
            s_mouse.tracking = false;
            Fill(out, OS_MSG_MOUSE_LEAVE);
            return 1;
        case WM_DPICHANGED:
            Fill(out, OS_MSG_DPI, int32_t(in.wParam & 0xFFFF), int32_t(in.wParam >> 16));
            return 1;
        case OS_WM_GR_READY: Fill(out, OS_MSG_GR_READY); return 1;
        case OS_WM_GR_RESET: Fill(out, OS_MSG_GR_RESET); return 1;
        case OS_WM_MOUSE_DELTA:
            if (!s_mouse.relative)
                return 0;
            Fill(out, OS_MSG_MOUSE_DELTA, x, y);
            return 1;
        case OS_WM_TOUCH_DOWN: Fill(out, OS_MSG_TOUCH_DOWN, x, y, in.wParam); return 1;
        case OS_WM_TOUCH_UP:   Fill(out, OS_MSG_TOUCH_UP, x, y, in.wParam); return 1;
        case OS_WM_TOUCH_MOVE: Fill(out, OS_MSG_TOUCH_MOVE, x, y, in.wParam); return 1;
        default:
            if (in.message >= OS_WM_OSMSG && in.message <= OS_WM_IME_LAST)
                return TranslateCarried(in, out);
            return 0;
    }
}

// Drops what has been read and whatever was already queued two trims ago. The two marks take
// turns: if trims 1 and 2 see 100 and 160 bytes used and nothing is read, trim 3 cuts 100 bytes
// and the second mark becomes 60. A record thus has at least two trims' time to be read.
void OsInputTrimQueue(OsWindow window) {
    s_queue.toggle ^= 1;
    uint32_t& mark = s_queue.marks[s_queue.toggle];
    uint32_t  cut  = std::max(s_queue.readOffset, mark);
    // The old mark is taken into cut before this overwrites it. The new one is set before the
    // move, so it is lowered with the other offsets below.
    mark           = s_queue.used;
    if (!cut)
        return;
    std::memmove(s_queue.buffer, s_queue.buffer + cut, s_queue.used - cut);
    s_queue.used       -= cut;
    s_queue.readOffset  = LowerBy(s_queue.readOffset, cut);
    s_queue.marks[0]    = LowerBy(s_queue.marks[0], cut);
    s_queue.marks[1]    = LowerBy(s_queue.marks[1], cut);
    if (s_queue.closeOffset >= 0) {
        if (uint32_t(s_queue.closeOffset) >= cut) {
            s_queue.closeOffset -= int32_t(cut);
        } else {
            // The close request was dropped unread: it still closes the window.
            s_queue.closeOffset = -1;
            LxWindowDestroy(window);
        }
    }
}

void OsInputRegisterRawMouse() {
    LxGetScreenSize(&s_mouse.screenWidth, &s_mouse.screenHeight);
    // The game window is open: gamepads start being read from the next pass.
    LxGamepadInit();
}

// Calls are not counted: a second begin changes nothing, and a single end leaves relative mode.
int OsInputBeginRelativeMouse() {
    if (s_mouse.relative)
        return 1;
    if (!LxRelativeMouseBegin())
        return 0;
    // Set only after the platform has agreed, so plain mouse moves keep coming when the switch
    // fails.
    s_mouse.relative = true;
    return 1;
}

void OsInputEndRelativeMouse() {
    if (!s_mouse.relative)
        return;
    LxRelativeMouseEnd();
    s_mouse.relative = false;
}

// Handles just the listed codes: Alt, Ctrl, Shift, Space and the right arrow. Another key needs
// its own case here.
bool OsInputIsKeyDownAsync(uint32_t key) {
    switch (key) {
        case 0:  return LxKeyIsVkDown(0x12);
        case 1:  return LxKeyIsVkDown(0x11);
        case 2:  return LxKeyIsVkDown(0x10);
        case 21: return LxKeyIsVkDown(0x20);
        case 30: return LxKeyIsVkDown(0x27);
        default: NO_VALID_CASE(key);
    }
}

bool OsInputIsKeyDown(uint32_t key) {
    switch (key) {
        case 2:  return LxKeyIsVkDown(0x10);
        default: NO_VALID_CASE(key);
    }
}

bool OsInputIsKeyToggled(uint32_t key) {
    switch (key) {
        case 5:  return LxKeyIsCapsLockOn();
        default: NO_VALID_CASE(key);
    }
}

// Goes from key code to virtual key to scan code to character, and returns 0 when a step finds
// nothing. Where two rows share the code, the first in the key table decides.
char16_t OsInputGetKeyChar(uint32_t key) {
    const KeyRow* end = s_keys.byKey + kKeyRowCount;
    const KeyRow* row = std::lower_bound(s_keys.byKey, end, key,
                                         [](const KeyRow& r, uint32_t k) { return r.key < k; });
    if (row == end || row->key != key)
        return 0;
    // The extended bit is only this table's marker, so it is taken off before the scan code
    // lookup.
    uint8_t scan = LxKeyUsVkToScan(row->vKey & ~VK_EXTENDED);
    return scan ? LxKeyCharOfScan(LxScan{scan, false}) : 0;
}

void OsInputLaunchMediaCenter() {
    // There is no media-center shell to hand over to on this platform.
}

// Inserts behind the last provider of equal or higher priority, so equals stay in the order they
// were added: adding 5 to 10, 5, 5, 1 puts it at index 3. The loop runs to the end because it also
// checks that the provider is not yet in the list.
void OsInputProviderAdd(OsInputProvider* provider, int32_t priority) {
    ASSERT(provider);
    uint32_t at = 0;
    for (uint32_t i = 0; i < s_providers.Count(); ++i) {
        ASSERTMSG(s_providers[i].provider != provider, "node != existingNode");
        if (s_providers[i].priority >= priority)
            at = i + 1;
    }
    s_providers.Insert(at, ProviderNode{provider, priority});
}

void OsInputProviderRemove(OsInputProvider* provider) {
    for (uint32_t i = 0; i < s_providers.Count(); ++i) {
        if (s_providers[i].provider == provider) {
            // The order must survive the removal, since adding and choosing a provider both rely
            // on it. An unknown provider is simply ignored.
            s_providers.DeleteOrdered(i);
            return;
        }
    }
}

// Polls in priority order. A callback must not change the list, as the loop walks it by index.
void OsInputProviderPoll(OsInputPostFunc post, void* context) {
    for (uint32_t i = 0; i < s_providers.Count(); ++i)
        s_providers[i].provider->poll(s_providers[i].provider, post, context);
}

// The first available provider decides alone: its result is returned even if it is 0, and no other
// is tried.
int OsInputOskShow(const float rect[4]) {
    for (uint32_t i = 0; i < s_providers.Count(); ++i) {
        OsInputProvider* p = s_providers[i].provider;
        if (p->isAvailable(p))
            return p->oskShow(p, rect);
    }
    return 0;
}

void OsInputOskHide() {
    for (uint32_t i = 0; i < s_providers.Count(); ++i) {
        OsInputProvider* p = s_providers[i].provider;
        if (p->isAvailable(p)) {
            p->oskHide(p);
            return;
        }
    }
}

void OsInputReset() {
    OsWinMsg record;
    // Unread records own their data blocks, so these are freed before the buffer that holds the
    // only pointers to them.
    while (QueuePop(&record)) {
        if (record.data)
            MemFree(record.data);
    }
    MemFree(s_queue.buffer);
    // The record size goes back to 0 too, which makes the queue count as empty until the next push
    // sets it again.
    s_queue = MsgQueue{};
    s_mouse = MouseState{};
    s_touchSlots.Clear();
    s_providers.Clear();
    std::memset(s_keyTimes, 0, sizeof(s_keyTimes));
}

void OsInputImePageDown() {}

void OsInputImePageUp() {}

void OsInputImeSetText(const char16_t text[], uint32_t length) {
    ImeSetText(text, length);
}

void OsInputImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    ImeSetTextRect(left, top, right, bottom);
}

void OsInputImeSetSelection(uint32_t caret, uint32_t start, uint32_t end) {
    ImeSetSelection(caret, start, end);
}
