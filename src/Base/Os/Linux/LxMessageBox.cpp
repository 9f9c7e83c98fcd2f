#include "Base/Os/Linux/LxMessageBox.h"

#include <SDL.h>

#include <cstring>

#include "Base/Os/Linux/LxMachine.h"
#include "Base/Os/Linux/LxWindow.h"
#include "Base/Rtl/Log.h"

bool LxMessageBox(const char title[], const char text[]) {
    // SDL opens a display connection of its own for the box, whoever owns video.
    if (!LxDisplayHeadless() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0)
        return true;
    LxDialogUnseen(title, text);
    return false;
}

void LxDialogUnseen(const char title[], const char text[]) {
    LogMsg(LOG_ERROR, "%s: %s", title, text);
    if (title[0]) {
        LxStderrWrite(title, std::strlen(title));
        LxStderrWrite(": ", 2);
    }
    LxStderrWrite(text, std::strlen(text));
    LxStderrWrite("\n", 1);
}
