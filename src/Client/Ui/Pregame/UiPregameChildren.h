// The pre-game screen's three children: the login screen, the character
// selection and the PvP/PvM choice page that starts character creation.
// The PvP/PvM page is the creation screen's (Game/CharCreate). Until the
// selection screen is built, UiPregameChildrenStandIn.cpp stands in for it
// under its name, and the
// login child is an empty frame whose automatic login takes the command
// line's road (sign-in and play): the login screen (ActFrLogin) would end on
// the selection stand-in, and it needs the data archive for its texts.
#pragma once
#include <cstdint>

#include "Client/Ui/Account/ActFrLogin.h"
#include "Engine/Frame/Frame.h"

int32_t UiPregameLoginProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The automatic login: three text pointers {district, password, character}.
void    ActFrLoginSubmit(FrameId screen, const uintptr_t texts[3]);
int32_t UiChSelectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiChCreatePvpProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
