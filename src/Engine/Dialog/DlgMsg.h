// The message dialog: a popup with an optional icon, a scrolling marked-up
// text, one to three answer buttons and an optional check box in a fixed
// arrangement. The owner creates it with DlgMsgProc (create data: a
// DlgMsgCreate*, or null) and hears the answer as a notification: 7 an
// anchor of the text (value: its id), 8, 10, 11 and 12 buttons 2, 4, 5 and 6,
// 9 the check box (1 ticked, 0 not). After every answer but 9 the dialog
// destroys itself, unless it has DLG_MSG_STYLE_STAY.
#pragma once
#include <cstdint>

#include "Engine/Controls/Ctl.h"

enum : uint32_t {
    DLG_MSG_STYLE_BTN_SECOND    = 0x1000,
    DLG_MSG_STYLE_BTN_CHECK     = 0x2000,
    DLG_MSG_STYLE_BTN_THREE_A   = 0x4000,
    DLG_MSG_STYLE_BTN_MAIN_5    = 0x8000,
    DLG_MSG_STYLE_BTN_THREE_B   = 0x10000,
    DLG_MSG_STYLE_ICON_2        = 0x20000,
    DLG_MSG_STYLE_ICON_1        = 0x40000,
    DLG_MSG_STYLE_ICON_0        = 0x80000,
    DLG_MSG_STYLE_STAY          = 0x100000,
    DLG_MSG_STYLE_WIDE          = 0x400000,
};
// Child codes.
enum : uint32_t {
    DLG_MSG_CODE_ICON  = 0,
    DLG_MSG_CODE_TEXT  = 1,
    DLG_MSG_CODE_BTN_2 = 2,
    DLG_MSG_CODE_CHECK = 3,
    DLG_MSG_CODE_BTN_4 = 4,
    DLG_MSG_CODE_BTN_5 = 5,
    DLG_MSG_CODE_BTN_6 = 6,
};
struct DlgMsgCreate {
    const char16_t* codedText;  // or null
};
// Message 85, asked of the dialog itself when it is made: a subclass names
// procedures added to the buttons and to the text view.
struct DlgMsgSubclassProcs {
    FrameProc buttonProc;
    FrameProc textProc;
};

int32_t DlgMsgProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The icons of every message dialog; a reference is kept until the next
// list or the event system's event 6.
void    DlgMsgSetImageList(HFrameImageList imageList);
bool    DlgMsgIsChecked(FrameId frameId);
void    DlgMsgSetText(FrameId frameId, const char16_t codedText[]);
// code: 2, 4, 5 or 6; a button the dialog lacks is left alone.
void    DlgMsgSetButtonText(FrameId frameId, uint32_t code, const char16_t codedText[]);
void    DlgMsgSetChecked(FrameId frameId, bool checked);
void    DlgMsgSetCheckText(FrameId frameId, const char16_t codedText[]);
void    DlgMsgSetIcon(FrameId frameId, const CtlImgImage* image);
