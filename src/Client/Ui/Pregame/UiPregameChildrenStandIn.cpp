// The stand-in for the selection child: an empty frame; and the
// command-line sign-in in place of the login dialog's automatic login.
#include "Base/Rtl/Log.h"
#include "Client/Ui/Pregame/UiPregame.h"
#include "Client/Ui/Pregame/UiPregameChildren.h"
#include "Client/Ui/UiApi.h"

int32_t UiPregameLoginProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

void ActFrLoginSubmit(FrameId screen, const uintptr_t texts[3]) {
    UiCliSignInStart(FrameGetParent(screen), UiGetSettings().email, reinterpret_cast<const char16_t*>(texts[1]),
                     reinterpret_cast<const char16_t*>(texts[2]));
}

int32_t UiChSelectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}
