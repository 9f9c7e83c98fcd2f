// The pre-game frame (game frame child 5) is UiPregame (Client/Ui/UiPregame.h).
#pragma once
#include <cstdint>

#include "Client/Ui/UiPregame.h"
#include "Engine/Frame/Frame.h"

// The command-line sign-in (a stand-in for the login screen): signs in,
// notifies the pre-game frame 12 with the account record, selects the
// character and enters the default game through the mission client.
void UiCliSignInStart(FrameId pregame, const char16_t email[], const char16_t password[],
                      const char16_t character[]);
void UiCliSignInStop();
