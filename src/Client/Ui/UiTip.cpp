/*
 * Runs two kinds of tooltip frame: one around a text given at creation, one around a source object
 * whose text can change while the tip is up. Both keep a small heap record in the frame's param
 * slot from create to destroy, and both show their text in child 0, which is made once and later
 * measured or given new text. The source tip also subscribes to the messages its source asks for.
 * Each message ends in FrameDefProc, handled here or not.
 */
#include "Client/Ui/UiTip.h"

#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

constexpr uint32_t TEXT_STYLE = 0x280;

struct TipText {
    FrameId frameId;
};
struct TipSource {
    FrameId      frameId;
    UiTipSource* source;
};

// Null when the message brings no param slot or the slot is empty, as destroy leaves it.
template <class T>
T* Instance(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
}

// The text has to be child 0, because SetText and Measure look it up by that id.
void MakeText(FrameId id, const char16_t* codedText) {
    const FrameId text = FrameCreate(id, TEXT_STYLE, 0, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(text, 0, ~0u);
    CtlTextMlSetText(text, codedText);
}

void SetText(FrameId id, const char16_t* codedText) {
    if (const FrameId text = FrameGetChild(id, 0))
        CtlTextMlSetText(text, codedText);
}

// The tip's size is that of its text, measured at the wrap width. Without a text child the result
// is left untouched.
void Measure(const FrameMsgHdr* hdr, uintptr_t wparam) {
    const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
    if (const FrameId text = FrameGetChild(hdr->frameId, 0))
        *m.result = FrameMeasure(text, {UiTipWrapWidth(hdr->style, m.availWidth), m.availHeight});
}

int32_t ClassCreate(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = UiCtlTipProc;
    return FrameDefProc(hdr, wparam, lparam);
}

}  // namespace

float UiTipWrapWidth(uint32_t style, float available) {
    // Narrow wins if both bits are set. With neither, 500 available gives 400 and 300 available
    // gives 300.
    const float wrap = (style & UI_TIP_STYLE_NARROW) ? 200.0f : (style & UI_TIP_STYLE_WIDE) ? 600.0f : 400.0f;
    return std::min(wrap, available);
}

void UiSetTextTip(FrameId frameId, uint32_t style, const char16_t* text) {
    // The size counts bytes and takes in the terminator: a text of three units hands over 8 bytes.
    FrameSetTip(frameId, style, UiTipTextProc, reinterpret_cast<uintptr_t>(text),
                uint32_t((StrLen(text) + 1) * sizeof(char16_t)));
}

int32_t UiTipTextProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return ClassCreate(hdr, wparam, lparam);
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!Instance<TipText>(hdr), "!obj");
            const auto* text = reinterpret_cast<const char16_t*>(CtlCreateParam(wparam));
            ASSERTMSG(text, "msg.createParam");
            auto* obj    = static_cast<TipText*>(MemAlloc(sizeof(TipText), 0, "UiTipText", __LINE__));
            obj->frameId = hdr->frameId;
            *hdr->param  = reinterpret_cast<uintptr_t>(obj);
            MakeText(hdr->frameId, text);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (TipText* obj = Instance<TipText>(hdr)) {
                MemFree(obj);
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_MEASURE:
            Measure(hdr, wparam);
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiTipSourceProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    TipSource* obj = Instance<TipSource>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return ClassCreate(hdr, wparam, lparam);
        // Kept out of the default case, so the source is not asked about messages of the class.
        case FRAME_MSG_CLASS_INIT:
        case FRAME_MSG_CLASS_TERM:
            break;
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!obj, "!obj");
            const auto* create = reinterpret_cast<const UiTipSourceCreate*>(CtlCreateParam(wparam));
            ASSERTMSG(create, "msg.createParam");
            ASSERTMSG(create->factory, "createParam.factory");
            obj          = static_cast<TipSource*>(MemAlloc(sizeof(TipSource), 0, "UiTipSource", __LINE__));
            obj->frameId = hdr->frameId;
            obj->source  = create->factory(create);
            *hdr->param  = reinterpret_cast<uintptr_t>(obj);
            MakeText(hdr->frameId, obj->source->Text());
            std::vector<uint32_t> ids;
            obj->source->Subscriptions(&ids);
            for (uint32_t msgId : ids)
                FrameRegisterMsg(hdr->frameId, msgId);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (obj) {
                // The source goes first, while the record that points to it still exists.
                delete obj->source;
                MemFree(obj);
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_MEASURE:
            Measure(hdr, wparam);
            break;
        default:
            // The text is fetched again only when the source reports a change.
            if (obj && obj->source && obj->source->Message(hdr, wparam, lparam))
                SetText(hdr->frameId, obj->source->Text());
    }
    return FrameDefProc(hdr, wparam, lparam);
}
