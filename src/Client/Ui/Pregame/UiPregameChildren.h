// The pre-game screen's three children: the login screen, the character
// selection and the PvP/PvM choice page that starts character creation (the
// creation screen's, Game/CharCreate).
#pragma once
#include <cstdint>

#include "Client/Ui/Account/ActFrLogin.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Engine/Frame/Frame.h"

int32_t UiChCreatePvpProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
