// The store's next and back buttons, which character creation shares: only
// their class-creation step (the game button as base, the style bits and the
// default text). The store's issue builds the rest of its classes.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t UI_CTL_BTN_NEXT_STYLE  = 0x4000 | 0x40000;
constexpr uint32_t UI_CTL_BTN_BACK_STYLE  = 0x2000 | 0x40000;
constexpr uint32_t UI_CTL_BTN_NEXT_STRING = 28;
constexpr uint32_t UI_CTL_BTN_BACK_STRING = 27;

int32_t UiCtlBtnNext(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlBtnBack(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The class-creation step of a button class over UiCtlBtnProc: style bits
// added and the string as its text (the class's text, whatever the creator
// passed).
void    UiCtlBtnClassCreate(uintptr_t wparam, uint32_t style, uint32_t stringId);
