// The pre-game screen's three children: the login screen, the character
// selection and the PvP/PvM choice page that starts character creation.
// Until those screens are built, UiPregameChildrenStandIn.cpp stands in for
// them under their names.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

int32_t ActFrLoginProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The automatic login: three text pointers {district, password, character}.
void    ActFrLoginSubmit(FrameId screen, const uintptr_t texts[3]);
int32_t UiChSelectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiChCreatePvpProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
