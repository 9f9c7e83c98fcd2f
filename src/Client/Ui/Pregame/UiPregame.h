// The pre-game frame (game frame child 5). Until the pre-game screens are
// built, a stand-in answers the state query with "pre-game, nothing shown"
// (5) and runs the command-line sign-in on the automatic login message.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

int32_t UiPregameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// The command-line sign-in (a stand-in for the login screen): signs in,
// notifies the pre-game frame 12 with the account record, selects the
// character and enters the default game through the mission client.
void UiCliSignInStart(FrameId pregame, const char16_t email[], const char16_t password[],
                      const char16_t character[]);
void UiCliSignInStop();
