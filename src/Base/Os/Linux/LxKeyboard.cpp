/*
 * Translates between SDL scancodes, PC scan codes, virtual keys and characters, and tells whether
 * certain keys are down. Two constant tables carry it: one pairs SDL scancodes with scan codes and
 * is searched from either side, the other is indexed by scan code for the virtual key and searched
 * for the way back. Characters and key states are asked of SDL at each call, so they follow the
 * user's layout and the events pumped so far, while the table lookups don't depend on SDL's state.
 */
#include "Base/Os/Linux/LxKeyboard.h"

#include <SDL.h>

namespace {

// The scan byte alone does not name a key: 0x1C is Return without the extended flag and keypad
// Enter with it. A search by scan code has to compare both.
struct SdlRow {
    SDL_Scancode sdl;
    uint8_t      scan;
    bool         extended;
};

// Scan codes of the keys SDL knows, as a PC keyboard sends them.
constexpr SdlRow kSdlRows[] = {
    {SDL_SCANCODE_A, 0x1E, false}, {SDL_SCANCODE_B, 0x30, false}, {SDL_SCANCODE_C, 0x2E, false},
    {SDL_SCANCODE_D, 0x20, false}, {SDL_SCANCODE_E, 0x12, false}, {SDL_SCANCODE_F, 0x21, false},
    {SDL_SCANCODE_G, 0x22, false}, {SDL_SCANCODE_H, 0x23, false}, {SDL_SCANCODE_I, 0x17, false},
    {SDL_SCANCODE_J, 0x24, false}, {SDL_SCANCODE_K, 0x25, false}, {SDL_SCANCODE_L, 0x26, false},
    {SDL_SCANCODE_M, 0x32, false}, {SDL_SCANCODE_N, 0x31, false}, {SDL_SCANCODE_O, 0x18, false},
    {SDL_SCANCODE_P, 0x19, false}, {SDL_SCANCODE_Q, 0x10, false}, {SDL_SCANCODE_R, 0x13, false},
    {SDL_SCANCODE_S, 0x1F, false}, {SDL_SCANCODE_T, 0x14, false}, {SDL_SCANCODE_U, 0x16, false},
    {SDL_SCANCODE_V, 0x2F, false}, {SDL_SCANCODE_W, 0x11, false}, {SDL_SCANCODE_X, 0x2D, false},
    {SDL_SCANCODE_Y, 0x15, false}, {SDL_SCANCODE_Z, 0x2C, false},
    {SDL_SCANCODE_1, 0x02, false}, {SDL_SCANCODE_2, 0x03, false}, {SDL_SCANCODE_3, 0x04, false},
    {SDL_SCANCODE_4, 0x05, false}, {SDL_SCANCODE_5, 0x06, false}, {SDL_SCANCODE_6, 0x07, false},
    {SDL_SCANCODE_7, 0x08, false}, {SDL_SCANCODE_8, 0x09, false}, {SDL_SCANCODE_9, 0x0A, false},
    {SDL_SCANCODE_0, 0x0B, false},
    {SDL_SCANCODE_RETURN, 0x1C, false}, {SDL_SCANCODE_ESCAPE, 0x01, false},
    {SDL_SCANCODE_BACKSPACE, 0x0E, false}, {SDL_SCANCODE_TAB, 0x0F, false},
    {SDL_SCANCODE_SPACE, 0x39, false}, {SDL_SCANCODE_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0x0D, false}, {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false}, {SDL_SCANCODE_BACKSLASH, 0x2B, false},
    {SDL_SCANCODE_NONUSHASH, 0x2B, false}, {SDL_SCANCODE_SEMICOLON, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, 0x28, false}, {SDL_SCANCODE_GRAVE, 0x29, false},
    {SDL_SCANCODE_COMMA, 0x33, false}, {SDL_SCANCODE_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, 0x35, false}, {SDL_SCANCODE_CAPSLOCK, 0x3A, false},
    {SDL_SCANCODE_F1, 0x3B, false}, {SDL_SCANCODE_F2, 0x3C, false}, {SDL_SCANCODE_F3, 0x3D, false},
    {SDL_SCANCODE_F4, 0x3E, false}, {SDL_SCANCODE_F5, 0x3F, false}, {SDL_SCANCODE_F6, 0x40, false},
    {SDL_SCANCODE_F7, 0x41, false}, {SDL_SCANCODE_F8, 0x42, false}, {SDL_SCANCODE_F9, 0x43, false},
    {SDL_SCANCODE_F10, 0x44, false}, {SDL_SCANCODE_F11, 0x57, false}, {SDL_SCANCODE_F12, 0x58, false},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, true}, {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
    {SDL_SCANCODE_PAUSE, 0x45, false}, {SDL_SCANCODE_INSERT, 0x52, true},
    {SDL_SCANCODE_HOME, 0x47, true}, {SDL_SCANCODE_PAGEUP, 0x49, true},
    {SDL_SCANCODE_DELETE, 0x53, true}, {SDL_SCANCODE_END, 0x4F, true},
    {SDL_SCANCODE_PAGEDOWN, 0x51, true}, {SDL_SCANCODE_RIGHT, 0x4D, true},
    {SDL_SCANCODE_LEFT, 0x4B, true}, {SDL_SCANCODE_DOWN, 0x50, true}, {SDL_SCANCODE_UP, 0x48, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, true}, {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false}, {SDL_SCANCODE_KP_MINUS, 0x4A, false},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false}, {SDL_SCANCODE_KP_ENTER, 0x1C, true},
    {SDL_SCANCODE_KP_1, 0x4F, false}, {SDL_SCANCODE_KP_2, 0x50, false},
    {SDL_SCANCODE_KP_3, 0x51, false}, {SDL_SCANCODE_KP_4, 0x4B, false},
    {SDL_SCANCODE_KP_5, 0x4C, false}, {SDL_SCANCODE_KP_6, 0x4D, false},
    {SDL_SCANCODE_KP_7, 0x47, false}, {SDL_SCANCODE_KP_8, 0x48, false},
    {SDL_SCANCODE_KP_9, 0x49, false}, {SDL_SCANCODE_KP_0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
    {SDL_SCANCODE_APPLICATION, 0x5D, true},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70, false}, {SDL_SCANCODE_LANG1, 0x72, false},
    {SDL_SCANCODE_LANG2, 0x71, false},
    {SDL_SCANCODE_LCTRL, 0x1D, false}, {SDL_SCANCODE_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_LALT, 0x38, false}, {SDL_SCANCODE_LGUI, 0x5B, true},
    {SDL_SCANCODE_RCTRL, 0x1D, true}, {SDL_SCANCODE_RSHIFT, 0x36, false},
    {SDL_SCANCODE_RALT, 0x38, true}, {SDL_SCANCODE_RGUI, 0x5C, true},
};

// The US English layout, scan code -> virtual key (index = scan code).
constexpr uint8_t kUsVk[0x73] = {
    /*00*/ 0x00, 0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBD, 0xBB, 0x08, 0x09,
    /*10*/ 0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0x0D, 0x11, 0x41, 0x53,
    /*20*/ 0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0xC0, 0x10, 0xDC, 0x5A, 0x58, 0x43, 0x56,
    /*30*/ 0x42, 0x4E, 0x4D, 0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,
    /*40*/ 0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,
    /*50*/ 0x28, 0x22, 0x2D, 0x2E, 0x2C, 0x00, 0xE2, 0x7A, 0x7B, 0x0C, 0x00, 0x5B, 0x5C, 0x5D, 0x00, 0x5F,
    /*60*/ 0x00, 0x00, 0x00, 0x00, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x00,
    /*70*/ 0x15, 0x19, 0x15,
};

}  // namespace

// Searches the rows in order. Two SDL keys may share a scan code, as BACKSLASH and NONUSHASH do
// with 0x2B, so going there and back need not give the same SDL key.
LxScan LxKeyScanOfSdl(uint32_t sdlScancode) {
    for (const SdlRow& row : kSdlRows) {
        if (uint32_t(row.sdl) == sdlScancode)
            return {row.scan, row.extended};
    }
    // No row uses scan code 0, so it can stand for a key the table lacks.
    return {0, false};
}

// Takes no extended flag, so keys that differ only by it get the same answer: 0x48 gives 0x26 for
// both the Up arrow and keypad 8. Gaps in the table and codes past its end give 0.
uint32_t LxKeyUsScanToVk(uint8_t scan) {
    return scan < sizeof(kUsVk) ? kUsVk[scan] : 0;
}

// The lowest scan code wins where a virtual key appears twice: 0x10 stands at 0x2A and 0x36, so
// the answer is 0x2A, the left Shift.
uint8_t LxKeyUsVkToScan(uint32_t vk) {
    // Zero fills the table's gaps and is no key, and a value above 0xFF can't equal a byte entry.
    if (vk == 0 || vk > 0xFF)
        return 0;
    for (uint8_t scan = 0; scan < sizeof(kUsVk); ++scan) {
        if (kUsVk[scan] == vk)
            return scan;
    }
    return 0;
}

// Goes from the scan code back to the SDL key, then asks SDL what the current layout puts there.
// On a French layout scan 0x10, Q on a US keyboard, gives 'A'. Where rows share a scan code, the
// first one decides.
char16_t LxKeyCharOfScan(LxScan scan) {
    for (const SdlRow& row : kSdlRows) {
        if (row.scan != scan.code || row.extended != scan.extended)
            continue;
        SDL_Keycode key = SDL_GetKeyFromScancode(row.sdl);
        // Drops keys without a printable character of one UTF-16 unit: control codes such as
        // Return (13) and Escape (27), Delete (127), and keys like F1, whose keycode is the
        // scancode with the mask bit set.
        if (key < 32 || key == 127 || key >= 0x10000 || (key & SDLK_SCANCODE_MASK))
            return 0;
        // SDL names letter keys by their lower case, so 'a' (97) becomes 'A' (65). Letters outside
        // a to z stay as the layout gives them.
        if (key >= 'a' && key <= 'z')
            key -= 'a' - 'A';
        return char16_t(key);
    }
    return 0;
}

bool LxKeyIsVkDown(uint32_t vk) {
    // SDL owns this array, which is indexed by SDL scancode and changes as events are pumped;
    // without pumping, the answers go stale.
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    // The cases are virtual keys. The first three name a modifier without its side, so either key
    // counts.
    switch (vk) {
        case 0x12: return keys[SDL_SCANCODE_LALT] || keys[SDL_SCANCODE_RALT];
        case 0x11: return keys[SDL_SCANCODE_LCTRL] || keys[SDL_SCANCODE_RCTRL];
        case 0x10: return keys[SDL_SCANCODE_LSHIFT] || keys[SDL_SCANCODE_RSHIFT];
        case 0x20: return keys[SDL_SCANCODE_SPACE];
        case 0x27: return keys[SDL_SCANCODE_RIGHT];
        // A virtual key without a case reads as up even while it is held; a caller that needs
        // another key has to add it here.
        default:   return false;
    }
}

// Tells the lock's toggled state, not whether the Caps Lock key is being held.
bool LxKeyIsCapsLockOn() {
    return (SDL_GetModState() & KMOD_CAPS) != 0;
}
