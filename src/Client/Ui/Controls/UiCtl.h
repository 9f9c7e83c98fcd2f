// The game's look over the frame system and the engine controls: the dialog
// frame, the game button, tooltips and hints, and the process-wide look flags.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"

// ---- Look flags ----------------------------------------------------------------------

constexpr uint32_t UI_CTL_LOOK_TOUCH = 0x1;  // touch look of the scroll view and bar

// The word becomes set | (word & ~mask).
void UiCtlSetLookFlags(uint32_t set, uint32_t mask);
bool UiCtlTestLookFlags(uint32_t bits);  // all of bits are set

// The framed looks' shared answers: insets (message 21) and hit codes
// (message 23) from a look's functions of its class flags, true when the
// message was one of them; and a tint kept in the instance slot, the frame
// redrawn when it changes.
using UiCtlInsetsFn  = FrameRect (*)(uint32_t classFlags);
using UiCtlHitCodeFn = uint32_t (*)(uint32_t classFlags, float x, float y, float w, float h);
bool UiCtlAnswerShape(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, UiCtlInsetsFn insets,
                      UiCtlHitCodeFn hitCode);
void UiCtlSetSlotTint(const FrameMsgHdr* hdr, ColorArgb tint);

// ---- Dialog frame ----------------------------------------------------------------------

// Class flags a window class asks for UiCtlDlgProc.
enum : uint32_t {
    UI_CTL_DLG_CLOSE        = 0x1,
    UI_CTL_DLG_NO_KEY_CLOSE = 0x2,
    UI_CTL_DLG_QUIET        = 0x4,  // moves, resizes and pins broadcast nothing
    UI_CTL_DLG_GRIP         = 0x8,
    UI_CTL_DLG_GRIP2        = 0x10,
    UI_CTL_DLG_THIN         = 0x20,
    UI_CTL_DLG_TITLE        = 0x40,  // forced by either grip bit
    UI_CTL_DLG_UNTITLED_TINT = 0x80,
    UI_CTL_DLG_PIN          = 0x100,
    UI_CTL_DLG_FULL_SCREEN  = 0x200,
};
constexpr uint32_t UI_CTL_DLG_MSG_SET_TINT = 0x7FFFFFFF;  // P1: ColorArgb
constexpr uint32_t UI_MSG_DLG_CHANGED      = 0x10000084;  // P1: the frame (moved, resized, pinned)
constexpr uint32_t UI_CTL_PREF_FLAG_NO_ESCAPE = 69;
constexpr uint32_t UI_CTL_KEY_ESCAPE       = 9;
constexpr uint32_t UI_CTL_KEY_GAMEPAD_CLOSE = 302;

// Art files of the dialog.
enum : FileId {
    UI_CTL_ART_DLG_BUTTONS      = 134733,  // 7 images of 16 x 16 from 128 x 16
    UI_CTL_ART_DLG_UNTITLED     = 134710,
    UI_CTL_ART_DLG_TITLE        = 134731,  // 128 x 32
    UI_CTL_ART_DLG_BODY_TINTED  = 158484,
    UI_CTL_ART_DLG_BODY_GRIPS   = 134711,
    UI_CTL_ART_DLG_BODY_GRIP2   = 293021,
    UI_CTL_ART_DLG_BODY_GRIP    = 293020,
    UI_CTL_ART_DLG_BODY         = 134712,
};

int32_t UiCtlDlgProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void    UiCtlDlgSetCloseKeys(FrameId frameId, bool hasCloseButton, bool closable);
bool    UiCtlDlgIsPinned(FrameId frameId);
// The style's effective flags (the grips force the title bar), its insets
// {left, bottom, right, top} and its hit code at (x, y) of a w x h frame (0
// when nothing of the dialog's is there).
uint32_t  UiCtlDlgStyle(uint32_t classFlags);
FrameRect UiCtlDlgInsets(uint32_t classFlags);
uint32_t  UiCtlDlgHitCode(uint32_t classFlags, float x, float y, float w, float h);

// ---- Game button -----------------------------------------------------------------------

// Class flags a window class asks for UiCtlBtnProc.
enum : uint32_t {
    UI_CTL_BTN_SMALL     = 0x1,
    UI_CTL_BTN_MIN_100   = 0x2,
    UI_CTL_BTN_MIN_120   = 0x4,
};
constexpr uint32_t UI_CTL_BTN_STYLE_FACE = 0x40000;  // drawn with the game's face art
enum : FileId {
    UI_CTL_ART_BTN_CHECK     = 134699,  // 6 images of 21 x 21 from 128 x 32
    UI_CTL_ART_BTN_HIGHLIGHT = 134700,
};

int32_t UiCtlBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The face art for a look (class flags, style) and state.
FileId    UiCtlBtnFaceArt(uint32_t classFlags, uint32_t style, bool enabled, bool pushed);
uint32_t  UiCtlBtnCheckImage(bool enabled, bool pushed, bool checked);
FrameRect UiCtlBtnInsets(uint32_t classFlags, bool checkedOrPushed);

// ---- Scroll view, scroll bar and message dialog ----------------------------------------

enum : FileId {
    UI_CTL_ART_SCROLL_ARROWS_V = 134723,  // 4 images of 16 x 16 from 64 x 16
    UI_CTL_ART_SCROLL_ARROWS_H = 134724,
};
int32_t UiCtlViewProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlScrollProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlDlgMsgProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The arrow image of fill kind 2 (the first arrow) or 1 (the second).
uint32_t UiCtlScrollArrowImage(uint32_t fillKind, bool pressed);

// ---- Tooltip, tip-framed button and hint ----------------------------------------------

// Class flags a window class asks for UiCtlTipProc and UiCtlHintProc.
enum : uint32_t {
    UI_CTL_TIP_CLOSE     = 0x1,
    UI_CTL_HINT_CLOSE    = 0x1,
    UI_CTL_HINT_WARNING  = 0x2,
    UI_CTL_HINT_THIRD    = 0x4,  // the warning look wins over it
};
constexpr uint32_t UI_CTL_TIP_MSG_SET_TINT = 0x7FFFFFFF;  // P1: ColorArgb, 0 (no tint) at creation
enum : FileId {
    UI_CTL_ART_TIP              = 143005,  // 32 x 32 in thirds
    UI_CTL_ART_TIP_TINTED       = 284000,
    UI_CTL_ART_TIP_CLOSE        = 134733,  // 3 images of 16 x 16 from 128 x 16
    UI_CTL_ART_HINT             = 151817,  // 32 x 32 in thirds
    UI_CTL_ART_HINT_CLOSE       = 151818,  // 2 images of 16 x 16 from 32 x 16
    UI_CTL_ART_HINT_WARNING     = 151819,
    UI_CTL_ART_HINT_WARNING_CLOSE = 151820,
    UI_CTL_ART_HINT_THIRD       = 344369,
};

int32_t UiCtlTipProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlTipBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlHintProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// Insets {left, bottom, right, top} and the hit code at (x, y) of a w x h frame.
FrameRect UiCtlTipInsets(uint32_t classFlags);
uint32_t  UiCtlTipHitCode(uint32_t classFlags, float x, float y, float w, float h);
FrameRect UiCtlHintInsets(uint32_t classFlags);
uint32_t  UiCtlHintHitCode(uint32_t classFlags, float x, float y, float w, float h);
// The hint's background art for its class flags.
FileId UiCtlHintArt(uint32_t classFlags);
