#include "Base/Os/Linux/LxClipboard.h"

#include <SDL2/SDL.h>

char* LxClipboardGetUtf8() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText())
        return nullptr;
    char* text = SDL_GetClipboardText();
    if (text && !*text) {
        SDL_free(text);
        return nullptr;
    }
    return text;
}

void LxClipboardFree(char* text) {
    SDL_free(text);
}

bool LxClipboardSetUtf8(const char text[]) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_SetClipboardText(text) != 0)
        return false;
    // The selection is only ours once the server has the request: pumping
    // flushes it, so another program that pastes at once finds the text.
    SDL_PumpEvents();
    return true;
}
