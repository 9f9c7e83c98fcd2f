// The static text label: a coded text decoded into the user's language, or a
// plain text, laid out with the frame's text style on content layer 6. The
// model variant keeps its text models and recolours them in place.
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// Keeps one label's text in a CtlTextStore and draws it on its layer whenever the content is
// rebuilt. CtlTextProc deals with creation and destruction first, then offers each message to the
// store, and only then handles drawing, measuring and its own messages 85 to 92, which the senders
// at the end wrap. Drawing and measuring use the same layout and text flags, so the measured size
// fits what is drawn. There are two colours: one is built into the text, the other is applied to
// the kept models and can change without a rebuild.
constexpr uint32_t TEXT_LAYER      = 6;
constexpr uint32_t TEXT_LAYER_MASK = 1u << TEXT_LAYER;
constexpr uint32_t STYLE_ONE_LINE  = 0x80000;

struct TextObj {
    CtlTextStore          text;
    ColorArgb             color     = 0;
    uint32_t              textFlags = 0;
    bool                  model     = false;
    // Handles owned by this object. The list is filled only in the model variant and stays empty
    // otherwise, so loops over it then do nothing.
    std::vector<HGrModel> models;
    ColorArgb             modelColor = 0xFFFFFFFF;

    // Emptying the list along with closing keeps a later call from closing the same handles twice.
    void CloseModels() {
        for (HGrModel m : models)
            GrModelClose(m);
        models.clear();
    }
};

void Build(FrameId id, uint32_t style, TextObj* obj, const FrameMsgContentRebuild& msg) {
    if (obj->model)
        obj->CloseModels();
    if (!obj->text.HasShown() || !(msg.layers & TEXT_LAYER_MASK))
        return;
    const FrameRect rect{0, 0, msg.width, msg.height};
    // Only the model variant passes its list to be filled.
    FrameContentAddText(id, obj->text.Shown(), -1, rect, CtlTextLayoutFlags(style), FRAME_TEXT_STYLE_DEFAULT,
                        obj->textFlags, obj->color, nullptr, obj->model ? &obj->models : nullptr, TEXT_LAYER);
    // Newly built models are given the stored colour here, so one set by message 88 outlasts a
    // rebuild.
    for (HGrModel m : obj->models)
        GrModelSetColor(m, &obj->modelColor);
}

}  // namespace

// Translates the frame's style word into layout flags for both drawing and measuring. Each bit is
// carried over on its own: 0x84000 gives FRAME_TEXT_CENTER_H with FRAME_TEXT_SINGLE_LINE, and a
// style with none of these bits gives 0.
uint32_t CtlTextLayoutFlags(uint32_t style) {
    uint32_t flags = 0;
    if (style & 0x4000)
        flags |= FRAME_TEXT_CENTER_H;
    if (style & 0x8000)
        flags |= FRAME_TEXT_RIGHT;
    // The vertical bits stand in the other order in the style word.
    if (style & 0x20000)
        flags |= FRAME_TEXT_CENTER_V;
    if (style & 0x10000)
        flags |= FRAME_TEXT_BOTTOM;
    if (style & STYLE_ONE_LINE)
        flags |= FRAME_TEXT_SINGLE_LINE;
    return flags;
}

int32_t CtlTextProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            TextObj* obj = CtlInstanceCreate<TextObj>(hdr);
            // Settled once at creation; Build follows this copy, not the current style.
            obj->model   = hdr->style & CTLTEXT_STYLE_MODEL;
            FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
            FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
            if (auto* coded = reinterpret_cast<const char16_t*>(CtlCreateParam(wparam)))
                obj->text.SetCoded(id, coded, 0);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY: {
            // The models must be closed while the object still exists: TextObj has no destructor
            // of its own, and its vector would drop the handles without closing them.
            CtlInstanceGet<TextObj>(hdr)->CloseModels();
            CtlInstanceDestroy<TextObj>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
        }
    }
    TextObj* obj   = CtlInstanceGet<TextObj>(hdr);
    bool     alive = true;
    // The store sees the message before the switch below. If the frame did not survive that,
    // neither the object nor the default procedure may be used.
    if (obj->text.HandleTextMsg(hdr, wparam, 7, &alive))
        return alive ? FrameDefProc(hdr, wparam, lparam) : 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD:
            Build(id, hdr->style, obj, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // An empty one-line label still takes the height of a line, so the layout around it
            // holds its place. Other empty labels take no room.
            if (!obj->text.HasShown())
                *m.result = {0, (hdr->style & STYLE_ONE_LINE) ? FrameGetFontHeight(id) : 0};
            else
                *m.result = FrameMeasureText(id, obj->text.Shown(), FRAME_TEXT_ALL, {0, 0, m.availWidth, m.availHeight},
                                             CtlTextLayoutFlags(hdr->style), FRAME_TEXT_STYLE_DEFAULT, obj->textFlags,
                                             nullptr);
            break;
        }
        case FRAME_MSG_TEXT_STYLE:
            FrameContentClear(id);
            FrameUpdateLayout(id);
            break;
        case 85: {
            auto* out = reinterpret_cast<std::u16string*>(lparam);
            ASSERTMSG(out, "codedText");
            // Appends to what the caller's string already holds, unlike message 87, which clears
            // the string first.
            out->append(obj->text.Stored());
            return 0;
        }
        case 86:
            ASSERTMSG(lparam, "color");
            *reinterpret_cast<ColorArgb*>(lparam) = obj->color;
            return 0;
        case 87: {
            auto* out = reinterpret_cast<std::u16string*>(lparam);
            ASSERTMSG(out, "decodedText");
            out->clear();
            if (obj->text.HasShown())
                out->append(obj->text.Shown());
            return 0;
        }
        case 88: {
            ASSERTMSG(FrameTestStyles(id, CTLTEXT_STYLE_MODEL), "FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)");
            const ColorArgb c = *reinterpret_cast<const ColorArgb*>(wparam);
            if (c != obj->modelColor) {
                obj->modelColor = c;
                // The existing models are recoloured where they are, so no layer is cleared and no
                // text is laid out again.
                for (HGrModel m : obj->models)
                    GrModelSetColor(m, &obj->modelColor);
            }
            return 0;
        }
        case 89: {
            const ColorArgb c = *reinterpret_cast<const ColorArgb*>(wparam);
            if (c != obj->color) {
                obj->color = c;
                // This colour is built into the text, so the layer has to be drawn again. The size
                // does not depend on it, so the layout is left alone.
                FrameContentClearLayers(id, TEXT_LAYER_MASK);
            }
            return 0;
        }
        case 90:
            // The text flags also go into the measuring, so a change needs a new layout as well as
            // a redraw.
            if (uint32_t(wparam) != obj->textFlags) {
                obj->textFlags = uint32_t(wparam);
                FrameContentClearLayers(id, TEXT_LAYER_MASK);
                FrameUpdateLayout(id);
            }
            return 0;
        case 91:
            ASSERTMSG(wparam, "codedText");
            obj->text.SetCoded(id, reinterpret_cast<const char16_t*>(wparam), 0);
            // The frame is checked after the text is set, because it may not have survived the
            // call.
            if (FrameIsValid(id))
                FrameContentClearLayers(id, TEXT_LAYER_MASK);
            return 0;
        case 92:
            ASSERTMSG(wparam, "text");
            obj->text.SetPlain(reinterpret_cast<const char16_t*>(wparam));
            FrameContentClearLayers(id, TEXT_LAYER_MASK);
            FrameUpdateLayout(id);
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Senders ------------------------------------------------------------------------

void CtlTextGetCodedText(FrameId frameId, std::u16string* codedText) {
    ASSERTMSG(codedText, "codedText");
    // Adds the stored coded text to the end of the given string; a caller wanting only the label's
    // text passes an empty one.
    FrameSendMsg(frameId, 85, 0, reinterpret_cast<uintptr_t>(codedText));
}
void CtlTextGetDecodedText(FrameId frameId, std::u16string* decodedText) {
    ASSERTMSG(decodedText, "decodedText");
    FrameSendMsg(frameId, 87, 0, reinterpret_cast<uintptr_t>(decodedText));
}
void CtlTextSetModelColor(FrameId frameId, ColorArgb color) {
    // The colour goes by address and the handler copies it. The label must have
    // CTLTEXT_STYLE_MODEL, which the handler asserts.
    FrameSendMsg(frameId, 88, reinterpret_cast<uintptr_t>(&color), 0);
}
void CtlTextSetColor(FrameId frameId, ColorArgb color) {
    FrameSendMsg(frameId, 89, reinterpret_cast<uintptr_t>(&color), 0);
}
void CtlTextSetFontFlags(FrameId frameId, uint32_t flags) {
    // The flags travel in the parameter itself, not by address as the colours do.
    FrameSendMsg(frameId, 90, flags, 0);
}
void CtlTextSetText(FrameId frameId, const char16_t codedText[]) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, 91, reinterpret_cast<uintptr_t>(codedText), 0);
}
void CtlTextSetUnencodedText(FrameId frameId, const char16_t text[]) {
    ASSERTMSG(text, "text");
    FrameSendMsg(frameId, 92, reinterpret_cast<uintptr_t>(text), 0);
}
