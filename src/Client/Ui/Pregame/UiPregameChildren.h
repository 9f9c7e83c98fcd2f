// The pre-game screen's three children: the login screen, the character
// selection and the PvP/PvM choice page that starts character creation.
// Until the selection and creation screens are built,
// UiPregameChildrenStandIn.cpp stands in for them under their names, and the
// automatic login takes the command line's road (sign-in and play) instead of
// the login dialog's, which would end on the selection stand-in.
#pragma once
#include <cstdint>

#include "Client/Ui/Account/ActFrLogin.h"
#include "Engine/Frame/Frame.h"

// The automatic login: three text pointers {district, password, character}.
void    ActFrLoginSubmit(FrameId screen, const uintptr_t texts[3]);
int32_t UiChSelectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiChCreatePvpProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
