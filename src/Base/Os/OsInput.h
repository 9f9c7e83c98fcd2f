// Window messages to platform-neutral input records (OsMsg). The render
// window's procedure hands every message to OsInputPostWindowMsg, which
// queues it; the event system's pass pumps the thread's messages and takes
// the translated records with OsInputGetMsg. Everything here runs on the
// interactive thread, so nothing is locked.
#pragma once
#include <cstdint>

#include "Base/Os/OsWinMsg.h"

enum OsMsgType : uint32_t {
    OS_MSG_CHAR              = 0,
    OS_MSG_DEVICE_CHANGE     = 1,
    OS_MSG_GR_READY          = 2,
    OS_MSG_GR_RESET          = 3,
    OS_MSG_DPI               = 4,
    OS_MSG_IME_CAND_CHANGE   = 5,
    OS_MSG_IME_CAND_OPEN     = 6,
    OS_MSG_IME_CAND_CLOSE    = 7,
    OS_MSG_IME_CHAR          = 8,
    OS_MSG_IME_STATE         = 9,
    OS_MSG_IME_READING       = 10,
    OS_MSG_IME_READING_CLOSE = 11,
    OS_MSG_IME_SELECTION     = 12,
    OS_MSG_IME_COMPOSITION   = 13,
    OS_MSG_KEY_DOWN          = 14,
    OS_MSG_KEY_UP            = 15,
    OS_MSG_KILL_FOCUS        = 16,
    OS_MSG_MOUSE_DELTA       = 17,
    OS_MSG_BUTTON_DOWN       = 18,
    OS_MSG_MOUSE_LEAVE       = 19,
    OS_MSG_MOUSE_MOVE        = 20,
    OS_MSG_BUTTON_UP         = 21,
    OS_MSG_CAPTURE_LOST      = 22,
    OS_MSG_WHEEL             = 23,
    OS_MSG_MOVE              = 24,
    OS_MSG_OSK_DISMISSED     = 25,
    OS_MSG_ACTIVATE_APP      = 26,
    OS_MSG_ACTIVATE          = 27,
    OS_MSG_SET_FOCUS         = 28,
    OS_MSG_SIZE              = 29,
    OS_MSG_TIMER             = 30,
    OS_MSG_TOUCH_CANCEL      = 31,
    OS_MSG_TOUCH_DOWN        = 32,
    OS_MSG_TOUCH_MOVE        = 33,
    OS_MSG_TOUCH_UP          = 34,
};

// One translated input record. `data` is a heap block owned by the record;
// whoever consumes the record frees it.
struct OsMsg {
    uint32_t type;
    int32_t  x;
    int32_t  y;
    uint32_t value;
    uint32_t flags;
    void*    data;
};

// Key codes are positional (US layout): 0..116, 116 for any key the table lacks.
constexpr uint32_t KEYS            = 117;
constexpr uint32_t KEY_PRINT_SCREEN = 16;
constexpr uint32_t KEY_UNKNOWN     = 116;

// Mouse buttons: 0 left, 1 middle, 2 right, 3 and 4 the extra buttons.
constexpr uint32_t OS_MSG_FLAG_REPEAT   = 0x4000;
constexpr uint32_t OS_MSG_FLAG_DBLCLICK = 1;

// Touch slots beyond this are ignored: the event system keeps a 32-bit mask of them.
constexpr uint32_t OS_INPUT_MAX_TOUCH_SLOTS = 32;

int  OsInputPostWindowMsg(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam);
int  OsInputPostMsg(const OsWinMsg& record);
int  OsInputPumpMsg(bool* quit);
int  OsInputGetMsg(OsMsg* osMsg);
int  OsInputTranslateMsg(const OsWinMsg& input, OsMsg* osMsg);
void OsInputTrimQueue(OsWindow window);

void OsInputRegisterRawMouse();
int  OsInputBeginRelativeMouse();
void OsInputEndRelativeMouse();

// The display server's time (ms on its clock, wrapping) of the latest press
// (down) or release of the key that the window queued, its repeats aside:
// the hold's real length, however late a frame reads it. False when none
// came with a time.
bool     OsInputKeyEventTime(uint32_t key, bool down, uint32_t* ms);
bool     OsInputIsKeyDownAsync(uint32_t key);
bool     OsInputIsKeyDown(uint32_t key);
bool     OsInputIsKeyToggled(uint32_t key);
char16_t OsInputGetKeyChar(uint32_t key);
void     OsInputLaunchMediaCenter();

// The key code of a virtual key (bit 31 for the extended variant); KEY_UNKNOWN when none.
uint32_t OsInputKeyOfVirtualKey(uint32_t vKey);

// Input providers, highest priority first.
using OsInputPostFunc = void (*)(const OsMsg& msg, void* context);
struct OsInputProvider {
    void (*poll)(OsInputProvider* self, OsInputPostFunc post, void* context);
    bool (*isAvailable)(OsInputProvider* self);
    int  (*oskShow)(OsInputProvider* self, const float rect[4]);
    void (*oskHide)(OsInputProvider* self);
};
void OsInputProviderAdd(OsInputProvider* provider, int32_t priority);
void OsInputProviderRemove(OsInputProvider* provider);
void OsInputProviderPoll(OsInputPostFunc post, void* context);
int  OsInputOskShow(const float rect[4]);
void OsInputOskHide();

// The edit controls' way to the input method. Paging asks the input method to
// show its next or previous candidates; the text input here shows its own
// list and takes no paging from the program, so paging changes nothing.
void OsInputImePageDown();
void OsInputImePageUp();
void OsInputImeSetText(const char16_t text[], uint32_t length);
void OsInputImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
void OsInputImeSetSelection(uint32_t caret, uint32_t start, uint32_t end);

// Clears the queue and the mouse, touch and provider state (tests, shutdown).
void OsInputReset();
