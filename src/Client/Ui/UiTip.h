// Tooltip frames the frame system makes on demand for a frame's tooltip
// (FrameSetTip): a fixed coded text, or the text of a tip source that may
// change while the tip is shown. Both are tooltip frames (UiCtlTipProc) around
// a marked-up text wrapped to 200, 400 or 600 by style.
//
//   FrameSetTip(owner, 0x1000, UiTipTextProc, uintptr_t(text), 0);
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Frame/Frame.h"

constexpr uint32_t UI_TIP_STYLE_NARROW = 0x1000;  // wraps at 200
constexpr uint32_t UI_TIP_STYLE_WIDE   = 0x2000;  // wraps at 600, else 400

// A window's live tooltip text. The tip owns the object and deletes it.
class UiTipSource {
public:
    virtual ~UiTipSource() = default;
    virtual const char16_t* Text() = 0;  // coded text
    // Every frame message of the tip that the tip does not handle itself;
    // non-zero when the text changed.
    virtual int32_t Message(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) = 0;
    // The message ids the tip subscribes to when it is made.
    virtual void Subscriptions(std::vector<uint32_t>* msgIds) = 0;
};

// The source tip's create parameter; a caller's record may carry more after it.
struct UiTipSourceCreate {
    UiTipSource* (*factory)(const UiTipSourceCreate* record);
};

int32_t UiTipTextProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// A fixed coded text as the frame's tip, copied with the tip: a text from
// TextEncodeString lives in a buffer that is used again long before a tip shows.
void UiSetTextTip(FrameId frameId, uint32_t style, const char16_t* text);
int32_t UiTipSourceProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The wrap width of a tip of that style in an available width.
float UiTipWrapWidth(uint32_t style, float available);
