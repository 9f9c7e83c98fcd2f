// A button that is nothing but its text: links and text-only buttons. Drawn in
// one colour, in the highlight colour while the mouse is over it, clicked by
// the mouse or by Enter and Space while it has the focus.
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// Turns mouse and key presses on a piece of text into click notifications, code 7, and redraws the
// text when its state or colours change. One PRESSED flag is shared by both inputs: a press sets
// it, and a release clicks only if it is still set. With CTL_TEXT_BTN_STYLE_CLICK_ON_PRESS the
// click is sent on the press instead. The parent may end the frame while it is notified, so
// handlers finish with the object first or check the frame afterwards. Messages 85 to 95 read and
// change the button, some of them through the senders at the end.
constexpr uint32_t KEY_ENTER        = 20;
constexpr uint32_t KEY_SPACE        = 21;
constexpr uint32_t KEY_KEYPAD_ENTER = 105;
constexpr uint32_t TEXT_LAYER       = 6;
constexpr uint32_t PRESSED          = 1;

struct TextBtnObj {
    uint32_t              flags = 0;
    CtlTextStore          text;
    ColorArgb             color      = CTL_TEXT_BTN_COLOR;
    ColorArgb             highlight  = CTL_TEXT_BTN_HIGHLIGHT;
    uint32_t              textFlags  = 256;
    std::vector<HGrModel> models;
    // Applied to the kept models of a tinted button, separately from the two text colours above.
    ColorArgb             modelColor = 0xFFFFFFFF;

    // Must run before the object is destroyed, since nothing else here closes the handles. The
    // emptied list makes another call harmless.
    void CloseModels() {
        for (HGrModel m : models)
            GrModelClose(m);
        models.clear();
    }
};

// The parameters of message 88. maxChars counts the terminating zero.
struct TextBufferRecord {
    char16_t* buffer;
    uint32_t  maxChars;
};
struct PlainTextRecord {
    const char16_t* text;
    uint32_t        maxChars;
};

bool IsClickKey(uint32_t key) {
    return key == KEY_ENTER || key == KEY_SPACE || key == KEY_KEYPAD_ENTER;
}

void Redraw(FrameId id) {
    FrameContentClearLayers(id, 1u << TEXT_LAYER);
}

// For changes that can alter the measured size. A colour change needs only Redraw.
void RedrawAndLayout(FrameId id) {
    Redraw(id);
    FrameUpdateLayout(id);
}

}  // namespace

int32_t CtlTextBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId  id      = hdr->frameId;
    // Read from the style with each message, so it follows the style the message carries.
    const bool     onPress = hdr->style & CTL_TEXT_BTN_STYLE_CLICK_ON_PRESS;
    int32_t result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            TextBtnObj* obj = CtlInstanceCreate<TextBtnObj>(hdr);
            FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
            FrameSetCursor(id, 1);
            if (auto* coded = reinterpret_cast<const char16_t*>(CtlCreateParam(wparam)))
                obj->text.SetCoded(id, coded, 0);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceGet<TextBtnObj>(hdr)->CloseModels();
            CtlInstanceDestroy<TextBtnObj>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
    }
    TextBtnObj* obj   = CtlInstanceGet<TextBtnObj>(hdr);
    bool        alive = true;
    // When the frame ended inside the store's handling, the object is gone and the message must
    // not go on to the default procedure.
    if (obj->text.HandleTextMsg(hdr, wparam, 9, &alive))
        return alive ? FrameDefProc(hdr, wparam, lparam) : 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (!obj->text.HasShown() || !(m.layers & (1u << TEXT_LAYER)))
                break;
            const bool tinted = hdr->style & CTL_TEXT_BTN_STYLE_TINTED;
            // The old models are closed only now that new ones are certain to be built, so a
            // rebuild of other layers leaves them alone.
            if (tinted)
                obj->CloseModels();
            // The colour is chosen at drawing time from the mouse focus, so each change of that
            // focus has to clear the layer.
            FrameContentAddText(id, obj->text.Shown(), -1, m.content, FRAME_TEXT_CENTER_V, FRAME_TEXT_STYLE_DEFAULT,
                                obj->textFlags, FrameHasMouseFocus(id) ? obj->highlight : obj->color, nullptr,
                                tinted ? &obj->models : nullptr, TEXT_LAYER);
            for (HGrModel model : obj->models)
                GrModelSetColor(model, &obj->modelColor);
            break;
        }
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const uint32_t*>(wparam);
            if (!IsClickKey(key[0]))
                break;
            obj->flags |= PRESSED;
            if (onPress)
                FrameNotifyParent(id, 7, 0, 0);
            // A click key stops here and does not reach the default procedure. Nothing touches the
            // object after the notification, so it may end the frame.
            return 1;
        }
        case FRAME_MSG_KEY_UP: {
            const auto* key = reinterpret_cast<const uint32_t*>(wparam);
            // A release counts only if the press was seen here, so a key pressed elsewhere and let
            // go over this button does not click it.
            if (IsClickKey(key[0]) && (obj->flags & PRESSED)) {
                // Cleared before notifying, because the object may no longer exist afterwards.
                obj->flags &= ~PRESSED;
                if (!onPress) {
                    FrameNotifyParent(id, 7, 0, 0);
                    if (!FrameIsValid(id))
                        return 0;
                }
            }
            break;
        }
        case FRAME_MSG_KEY_FOCUS:
            Redraw(id);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m.button != 0)
                break;
            obj->flags |= PRESSED;
            if (onPress) {
                // Only this click passes on the lowest bit of the mouse message's flags; the other
                // clicks send 0.
                FrameNotifyParent(id, 7, 0, m.flags & 1);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            // While the button is held, each move sets or clears the flag from m.value. If the
            // last move before the release had a value of 0, there is no click; a later move with
            // a nonzero value arms it again.
            if (m.buttonState & 1)
                obj->flags = m.value ? obj->flags | PRESSED : obj->flags & ~PRESSED;
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m.button != 0 || !(obj->flags & PRESSED))
                break;
            obj->flags &= ~PRESSED;
            // The release itself must also carry a nonzero value. With click on press the
            // notification has already gone out, so only the flag is cleared.
            if (m.value && !onPress) {
                FrameNotifyParent(id, 7, 0, 0);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            // Redrawn before the parent is told with code 8, since the frame may be gone after
            // that.
            Redraw(id);
            FrameNotifyParent(id, 8, wparam, 0);
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = obj->text.HasShown()
                                ? FrameMeasureText(id, obj->text.Shown(), FRAME_TEXT_ALL, {0, 0, m.availWidth, m.availHeight},
                                                   FRAME_TEXT_CENTER_V, FRAME_TEXT_STYLE_DEFAULT, obj->textFlags, nullptr)
                                : FrameSize{0, 0};
            break;
        }
        case FRAME_MSG_TEXT_STYLE:
            RedrawAndLayout(id);
            break;
        case 85:
            // A click raised by message instead of by input. It is dropped while a press is in
            // progress.
            if (!(obj->flags & PRESSED))
                FrameNotifyParent(id, 7, 0, 0);
            return 0;
        case 86:
            *reinterpret_cast<ColorArgb*>(lparam) = obj->color;
            return 0;
        case 87:
            *reinterpret_cast<ColorArgb*>(lparam) = obj->highlight;
            return 0;
        case 88: {
            const auto& rec = *reinterpret_cast<const TextBufferRecord*>(wparam);
            if (!rec.maxChars)
                return 0;
            const char16_t* shown = obj->text.Shown();
            uint32_t        n     = 0;
            // Stops one short of maxChars to leave room for the zero: with maxChars 4, "Hello" is
            // copied as "Hel" and the terminator. With maxChars 0 nothing is written at all.
            for (; n + 1 < rec.maxChars && shown[n]; ++n)
                rec.buffer[n] = shown[n];
            rec.buffer[n] = 0;
            return 0;
        }
        case 89:
            ASSERTMSG(lparam, "textLen");
            *reinterpret_cast<uint32_t*>(lparam) = obj->text.ShownLength();
            return 0;
        case 90:
            obj->color = *reinterpret_cast<const ColorArgb*>(wparam);
            Redraw(id);
            return 0;
        case 91:
            obj->textFlags = *reinterpret_cast<const uint32_t*>(wparam);
            // The text flags are used in measuring, so the layout is updated along with the
            // drawing.
            RedrawAndLayout(id);
            return 0;
        case 92:
            obj->highlight = *reinterpret_cast<const ColorArgb*>(wparam);
            Redraw(id);
            return 0;
        case 93:
            obj->modelColor = *reinterpret_cast<const ColorArgb*>(wparam);
            // Kept models are recoloured in place without clearing the layer. The stored colour
            // serves the next rebuild.
            for (HGrModel model : obj->models)
                GrModelSetColor(model, &obj->modelColor);
            return 0;
        case 94:
            // The parameter is the address of a pointer to the text, matching
            // CtlTextBtnSetCodedText, so it is read through one more step than in CtlText's
            // message 91.
            obj->text.SetCoded(id, *reinterpret_cast<const char16_t* const*>(wparam), 0);
            if (FrameIsValid(id))
                RedrawAndLayout(id);
            return 0;
        case 95: {
            const auto& rec = *reinterpret_cast<const PlainTextRecord*>(wparam);
            // The limit from the record is handed on to the store together with the text.
            obj->text.SetPlain(rec.text, rec.maxChars);
            RedrawAndLayout(id);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Senders ------------------------------------------------------------------------

void CtlTextBtnGetText(FrameId frameId, char16_t buffer[], uint32_t maxChars) {
    ASSERTMSG(buffer, "text");
    TextBufferRecord rec{buffer, maxChars};
    FrameSendMsg(frameId, 88, reinterpret_cast<uintptr_t>(&rec), 0);
}
uint32_t CtlTextBtnGetTextLength(FrameId frameId) {
    // Starts at 0 so that the result is defined even if no procedure answers.
    uint32_t length = 0;
    FrameSendMsg(frameId, 89, 0, reinterpret_cast<uintptr_t>(&length));
    return length;
}
void CtlTextBtnSetStyle(FrameId frameId, uint32_t textFlags) {
    FrameSendMsg(frameId, 91, reinterpret_cast<uintptr_t>(&textFlags), 0);
}
void CtlTextBtnSetCodedText(FrameId frameId, const char16_t codedText[]) {
    ASSERTMSG(codedText, "codedText");
    // Sends the address of the parameter itself, which is the extra step message 94 undoes.
    FrameSendMsg(frameId, 94, reinterpret_cast<uintptr_t>(&codedText), 0);
}
void CtlTextBtnSetText(FrameId frameId, const char16_t text[], uint32_t maxChars) {
    ASSERTMSG(text, "text");
    PlainTextRecord rec{text, maxChars};
    FrameSendMsg(frameId, 95, reinterpret_cast<uintptr_t>(&rec), 0);
}
