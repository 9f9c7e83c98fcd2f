#include "Base/Os/Linux/LxIme.h"

#include <SDL.h>

#include "Base/Rtl/Str.h"

namespace {

const LxImeProcs* s_procs;

// SDL's longest editing text is far below this; a longer one is cut.
constexpr uint32_t kMaxUnits = 1024;

// UTF-16 units of the first `points` code points of text.
uint32_t UnitsOf(const char16_t text[], uint32_t length, int32_t points) {
    uint32_t units = 0;
    for (int32_t p = 0; p < points && units < length; ++p)
        units += (text[units] >= 0xD800 && text[units] < 0xDC00 && units + 1 < length) ? 2 : 1;
    return units;
}

}  // namespace

void LxImeSetProcs(const LxImeProcs* procs) {
    s_procs = procs;
    // Longer compositions than the fixed event holds arrive as their own event.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
}

void LxImeClearComposition() {
    SDL_ClearComposition();
}

void LxImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    SDL_Rect rect{left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
    SDL_SetTextInputRect(&rect);
}

void LxImeOnEditing(OsWindow window, const char utf8[], int32_t start, int32_t length) {
    if (!s_procs || !s_procs->editing)
        return;
    char16_t text[kMaxUnits];
    uint32_t n      = StrUtf8ToUnicode(text, utf8, kMaxUnits);
    uint32_t cursor = UnitsOf(text, n, start < 0 ? 0 : start);
    uint32_t end    = UnitsOf(text, n, (start < 0 ? 0 : start) + (length < 0 ? 0 : length));
    s_procs->editing(window, text, n, cursor, end - cursor);
}

bool LxImeOnText(OsWindow window, const char utf8[]) {
    if (!s_procs || !s_procs->result)
        return false;
    char16_t text[kMaxUnits];
    uint32_t n = StrUtf8ToUnicode(text, utf8, kMaxUnits);
    return s_procs->result(window, text, n);
}
