#include "Base/Os/Linux/LxMessageBox.h"

#include <SDL.h>

#include <cstring>

#include "Base/Os/Linux/LxMachine.h"

bool LxMessageBox(const char title[], const char text[]) {
    // SDL opens a display connection of its own for the box, whoever owns video.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0)
        return true;
    LxStderrWrite(text, std::strlen(text));
    LxStderrWrite("\n", 1);
    return false;
}
