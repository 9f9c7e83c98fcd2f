// The pre-game screen's three children: the login screen, the character
// selection and the PvP/PvM choice page that starts character creation.
// Until the creation screens are built, UiPregameChildrenStandIn.cpp stands
// in for the choice page under its name.
#pragma once
#include <cstdint>

#include "Client/Ui/Account/ActFrLogin.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Engine/Frame/Frame.h"

int32_t UiChCreatePvpProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
