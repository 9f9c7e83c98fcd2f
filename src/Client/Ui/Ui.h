// The interface as start-up and the program's event handlers reach it.
#pragma once
#include "Client/Ui/UiApi.h"

// Until the login screen exists, a stand-in for it signs in with the command
// line's -email and -password (and -character), selects the character and
// enters the world through the mission client; the login screen replaces it.
void UiCliSignInStart(const ClientSettings& settings);
void UiCliSignInStop();
