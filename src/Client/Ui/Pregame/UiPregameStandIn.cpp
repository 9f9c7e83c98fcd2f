// The pre-game screens are not built yet: this frame stands in for them.
#include "Client/Ui/Pregame/UiPregame.h"

#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiGame.h"

// Answers the state query itself, turns a login message into the command-line sign-in and leaves
// the rest to the default handling.
int32_t UiPregameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case UI_PREGAME_MSG_STATE:
            return int32_t(UI_STATE_PREGAME);
        case UI_PREGAME_MSG_LOGIN: {
            // Entries 1 and 2 are string pointers; entry 0 is not read, as the email comes from
            // the settings.
            const uintptr_t* login = reinterpret_cast<const uintptr_t*>(wparam);
            UiCliSignInStart(hdr->frameId, UiGetSettings().email, reinterpret_cast<const char16_t*>(login[1]),
                             reinterpret_cast<const char16_t*>(login[2]));
            return 0;
        }
        default:
            return FrameDefProc(hdr, wparam, lparam);
    }
}
