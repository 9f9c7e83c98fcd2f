// The push button, check box and radio button: a text (coded or plain) and an
// optional image of a frame image list, checked and pushed states, clicks by
// mouse, registered keys and the text's mnemonic, and a flashing text.
// Subclasses refine the look through the hooks 94 (draw the text) and 95
// (layout parameters).
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// Runs push buttons, check boxes and radio buttons through one procedure, with a BtnObj per frame.
// Mouse, registered keys and message 85 all end in Click, which changes the checked state and
// notifies the parent. State changes clear the frame's content, and the rebuild message then has
// Build draw it again, asking for layout and text through messages 95 and 94 sent to the button
// itself, so that a subclass can answer them. Handlers run by a notification may destroy the
// button, so the object must not be touched afterwards without a FrameIsValid check.
enum : uint32_t {
    STATE_CHECKED = 1,
    STATE_HIDDEN  = 2,
    STATE_PUSHED  = 4,
};
constexpr uint32_t KEY_ESCAPE       = 9;
constexpr uint32_t KEY_ENTER        = 20;
constexpr uint32_t KEY_SPACE        = 21;
constexpr uint32_t KEY_KEYPAD_ENTER = 105;
constexpr uint32_t IMAGE_LAYER      = 4;
constexpr uint32_t TEXT_LAYER       = 6;
constexpr uint32_t FLASH_TIMER      = 0;
constexpr uint32_t MSG_DRAW_TEXT    = 94;
constexpr uint32_t MSG_LAYOUT       = 95;

struct BtnObj {
    uint32_t        state = 0;
    CtlTextStore    text;
    // A duplicated handle owned by the button; SetImageList is the one place that replaces or
    // closes it.
    HFrameImageList imageList  = nullptr;
    uint32_t        imageIndex = 0;
    // Also the flag for flashing: above 0 while the timer runs, 0 otherwise.
    float           flashInterval = 0;
    // Negative until Build has drawn a check box, which is how the gamepad anchor knows that there
    // is nothing to aim at yet.
    FramePoint      boxHalfSize{-1, -1};
    uint32_t        mnemonic = 0;  // the registered key, 0 when none
};

bool IsCheckStyle(uint32_t style) {
    // With the push look a check or radio button still toggles in Click, but is measured and drawn
    // like a push button.
    return (style & (CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_RADIO)) && !(style & CTL_BTN_STYLE_PUSH_LOOK);
}

bool IsButton(FrameId frameId) {
    return FrameHasClass(frameId, CtlBtnProc);
}

void Redraw(FrameId id) {
    // Clears all layers; changes that touch just the image or the text clear their own layer
    // instead.
    FrameContentClear(id);
}

void RegisterMnemonic(FrameId id, BtnObj* obj) {
    const uint32_t key = CtlBtnMnemonicKey(obj->text.Shown());
    if (!key)
        return;
    // One key is stored, so an earlier mnemonic must be unregistered before this runs, or its
    // registrations can no longer be found. The key is registered twice, plain and with Alt at
    // priority, and UnregisterMnemonic has to mirror both.
    obj->mnemonic = key;
    FrameRegisterKey(id, key, 0);
    FrameRegisterKey(id, key, FRAME_KEY_PRIORITY | FRAME_KEY_ALT);
}

void UnregisterMnemonic(FrameId id, BtnObj* obj) {
    if (!obj->mnemonic)
        return;
    FrameUnregisterKey(id, obj->mnemonic, 0);
    FrameUnregisterKey(id, obj->mnemonic, FRAME_KEY_PRIORITY | FRAME_KEY_ALT);
    obj->mnemonic = 0;
}

void RegisterStyleKeys(FrameId id, uint32_t style) {
    // Escape and the two Enter keys of the ENTER style are taken with priority; Space is
    // registered without it in both styles.
    if (style & CTL_BTN_STYLE_ESCAPE)
        FrameRegisterKey(id, KEY_ESCAPE, FRAME_KEY_PRIORITY);
    if (style & CTL_BTN_STYLE_ENTER) {
        FrameRegisterKey(id, KEY_ENTER, FRAME_KEY_PRIORITY);
        FrameRegisterKey(id, KEY_KEYPAD_ENTER, FRAME_KEY_PRIORITY);
        FrameRegisterKey(id, KEY_SPACE, 0);
    }
    if (style & CTL_BTN_STYLE_ENTER_PLAIN) {
        FrameRegisterKey(id, KEY_ENTER, 0);
        FrameRegisterKey(id, KEY_KEYPAD_ENTER, 0);
        FrameRegisterKey(id, KEY_SPACE, 0);
    }
}

bool IsOwnKey(uint32_t style, const BtnObj* obj, uint32_t key) {
    // The fixed keys 9, 20, 21 and 105 lie outside the mnemonic codes, 48 to 57 for digits and 65
    // to 90 for letters, so the order of these tests cannot hide a mnemonic.
    if (key == KEY_ESCAPE)
        return style & CTL_BTN_STYLE_ESCAPE;
    if (key == KEY_ENTER || key == KEY_KEYPAD_ENTER || key == KEY_SPACE)
        return style & (CTL_BTN_STYLE_ENTER | CTL_BTN_STYLE_ENTER_PLAIN);
    return obj->mnemonic && key == obj->mnemonic;
}

// Sends a notification; false when the button did not survive it.
bool Notify(FrameId id, uint32_t notifyId) {
    FrameNotifyParent(id, notifyId, 0, 0);
    return FrameIsValid(id) && !FrameIsDestroying(id);
}

void UncheckGroup(FrameId id, uint32_t style) {
    const FrameId parent = FrameGetParent(id);
    // A group runs from a button with the GROUP style up to the next such button, or to a sibling
    // that is no button. With A (group), B, C and D (group), a click on C unchecks B and A going
    // back and stops at D going forward. A clicked head has nothing before it to uncheck.
    if (!(style & CTL_BTN_STYLE_GROUP))
        for (FrameId s = FrameGetRelative(parent, FRAME_REL_PREV_CHILD, id); s && IsButton(s);
             s = FrameGetRelative(parent, FRAME_REL_PREV_CHILD, s)) {
            const uint32_t st = FrameTestStyles(s, 0xFFFFFFFFu);
            // The message behind this sends no notification, so the parent hears of the clicked
            // button alone.
            if (st & CTL_BTN_STYLE_RADIO)
                CtlBtnSetChecked(s, 0);
            // Tested after the uncheck, because the head belongs to the group; going forward, the
            // next head does not and ends the loop beforehand.
            if (st & CTL_BTN_STYLE_GROUP)
                break;
        }
    for (FrameId s = FrameGetRelative(parent, FRAME_REL_NEXT_CHILD, id);
         s && IsButton(s) && !FrameTestStyles(s, CTL_BTN_STYLE_GROUP);
         s = FrameGetRelative(parent, FRAME_REL_NEXT_CHILD, s))
        if (FrameTestStyles(s, CTL_BTN_STYLE_RADIO))
            CtlBtnSetChecked(s, 0);
}

void Click(FrameId id, uint32_t style, BtnObj* obj) {
    if (!FrameIsInputEnabled(id))
        return;
    // The state changes before the parent is told, so a parent that asks during the notification
    // reads the new value. If both styles are set, check wins over radio.
    if (style & CTL_BTN_STYLE_CHECK) {
        obj->state ^= STATE_CHECKED;
        Redraw(id);
        if (!Notify(id, (obj->state & STATE_CHECKED) ? CTL_BTN_NOTIFY_CHECKED : CTL_BTN_NOTIFY_UNCHECKED))
            return;
    } else if (style & CTL_BTN_STYLE_RADIO) {
        // A radio button that is already checked sends no second CHECKED, but still clears its
        // group and reports the click.
        if (!(obj->state & STATE_CHECKED)) {
            obj->state |= STATE_CHECKED;
            Redraw(id);
            if (!Notify(id, CTL_BTN_NOTIFY_CHECKED))
                return;
        }
        UncheckGroup(id, style);
        // Unchecking siblings runs their handlers, any of which could remove this button.
        if (!FrameIsValid(id))
            return;
    }
    Notify(id, CTL_BTN_NOTIFY_CLICK);
}

void SetPushed(FrameId id, BtnObj* obj, bool pushed) {
    // Returning when nothing changes makes the toggle below a plain set, and spares a redraw on
    // repeated mouse moves.
    if (bool(obj->state & STATE_PUSHED) == pushed)
        return;
    obj->state ^= STATE_PUSHED;
    Redraw(id);
    FrameInvalidateLayout(id);
}

CtlBtnLayoutParams LayoutParams(FrameId id) {
    // The base class answers the message without writing, so these initial values stand unless a
    // subclass changes them.
    CtlBtnLayoutParams p{};
    FrameSendMsg(id, MSG_LAYOUT, 0, reinterpret_cast<uintptr_t>(&p));
    return p;
}

FrameRect ImageRect(const BtnObj* obj, uint32_t style, const CtlBtnLayoutParams& p, float w, float h) {
    if (obj->imageList) {
        const Coord2u dims = FrameImageListGetImageDims(obj->imageList);
        const float   iw = float(dims.x), ih = float(dims.y);
        // Here y grows upwards: the bottom inset is the lower edge itself, and the top inset is
        // taken off the height.
        const FrameRect inner{p.insetLeft, p.insetBottom, w - p.insetRight, h - p.insetTop};
        const float     innerW = inner.right - inner.left, innerH = inner.top - inner.bottom;
        if (p.imageMode == 1)
            return inner;
        if ((p.imageMode == 2 || p.imageMode == 3) && iw > 0 && ih > 0) {
            // Mode 2 covers the area and never shrinks the image; mode 3 fits it inside and never
            // enlarges it. For an area of 100 by 50 and an image of 40 by 40 the ratios are 2.5
            // and 1.25: mode 2 scales by 2.5 to 100 by 100, overlapping 25 above and below, while
            // mode 3 caps at 1 and keeps 40 by 40.
            float s = p.imageMode == 2 ? std::max(1.0f, std::max(innerW / iw, innerH / ih))
                                       : std::min(1.0f, std::min(innerW / iw, innerH / ih));
            const float cx = (inner.left + inner.right) / 2, cy = (inner.bottom + inner.top) / 2;
            return {cx - iw * s / 2, cy - ih * s / 2, cx + iw * s / 2, cy + ih * s / 2};
        }
        // Other modes, and modes 2 and 3 with an image of no size, put the image at the left edge
        // in its own size, centred in height; the insets play no part.
        return {0, (h - ih) / 2, iw, (h + ih) / 2};
    }
    if (IsCheckStyle(style))
        return {0, (h - p.boxHeight) / 2, p.boxWidth, (h + p.boxHeight) / 2};
    // With neither image nor box the right edge is 0, so Build starts the text at the left edge.
    return {0, 0, 0, 0};
}

void Build(FrameId id, uint32_t style, BtnObj* obj, const FrameMsgContentRebuild& m) {
    const CtlBtnLayoutParams p = LayoutParams(id);
    // Asking for the layout sends a message, and its handler may have destroyed the button and
    // with it obj.
    if (!FrameIsValid(id))
        return;
    const bool      check = IsCheckStyle(style);
    const FrameRect image = ImageRect(obj, style, p, m.width, m.height);
    // The mask names the layers to build again, so a flash step that cleared the text leaves the
    // image as it is.
    if (m.layers & (1u << IMAGE_LAYER)) {
        if (obj->imageList)
            FrameContentAddImage(id, image, obj->imageList, obj->imageIndex, IMAGE_LAYER, nullptr);
        else if (check)
            FrameContentAddFill(id, 1, 0, image, IMAGE_LAYER, nullptr);
    }
    if ((m.layers & (1u << TEXT_LAYER)) && obj->text.HasShown()) {
        // The order is left, bottom, right, top. The gap is added for check styles alone.
        const float rect[4] = {image.right + (check ? p.textGap : 0), 0, m.width, m.height};
        // The hidden phase of a flash is passed along instead of skipping the message, so a
        // subclass that draws the text itself learns of it too.
        FrameSendTextMsg(id, MSG_DRAW_TEXT, obj->text.Shown(), -1, rect, check ? 4 : 5, 2,
                         (obj->state & STATE_HIDDEN) ? 1 : 0, 0, 0);
    }
    if (check)
        obj->boxHalfSize = {(image.right - image.left) / 2, (image.top - image.bottom) / 2};
}

FrameSize Measure(FrameId id, uint32_t style, const BtnObj* obj, const FrameMsgMeasure& m) {
    const CtlBtnLayoutParams p     = LayoutParams(id);
    const bool               check = IsCheckStyle(style);
    FrameSize                size;
    // Without text the size is that of one image, or a square of the font's height.
    if (!obj->text.HasShown()) {
        if (obj->imageList) {
            const Coord2u dims = FrameImageListGetImageDims(obj->imageList);
            size               = {float(dims.x), float(dims.y)};
        } else {
            const float h = FrameGetFontHeight(id);
            size          = {h, h};
        }
    } else {
        // The label of a check box may take several lines, so it is measured in the width left
        // beside the box; other buttons are measured as a single line.
        const float x0 = check ? p.textGap + p.boxWidth : 0;
        size = FrameMeasureText(id, obj->text.Shown(), FRAME_TEXT_ALL, {x0, 0, m.availWidth, m.availHeight},
                                check ? 0u : uint32_t(FRAME_TEXT_SINGLE_LINE), FRAME_TEXT_STYLE_DEFAULT, 2, nullptr);
    }
    static const float kRatio[4] = {0, 3, 4.5f, 6};
    // Style bits 21 and 22 choose a least width as a multiple of the height. With the value 2 and
    // a height of 20 it is 4.5 * 20 = 90, so a text 60 wide is widened to 90; the value 0 sets no
    // minimum.
    size.width = std::max(size.width, size.height * kRatio[(style >> 21) & 3]);
    if (check) {
        // Added after the minimum width, so the box and its gap come on top of it.
        size.width += p.textGap + p.boxWidth;
        size.height = std::max(size.height, p.boxHeight);
    }
    return size;
}

// The default background: one unit inside the frame, in the state's colour.
void Fill(FrameId id, const BtnObj* obj, const FrameMsgAddFill& add) {
    // Checked or pushed wins over hover, so a checked button does not change colour under the
    // mouse.
    const ColorArgb color = (obj->state & (STATE_CHECKED | STATE_PUSHED)) ? CTL_BTN_COLOR_ON
                            : FrameHasMouseFocus(id)                       ? CTL_BTN_COLOR_HOVER
                                                                           : CTL_BTN_COLOR_IDLE;
    const FrameRect r{add.rect.left + 1, add.rect.bottom + 1, add.rect.right - 1, add.rect.top - 1};
    // A frame 2 units wide or high, or smaller, has nothing left after the border and gets no
    // quad.
    if (r.right > r.left && r.top > r.bottom)
        CtlContentAddColor(id, r, color, add.layer, add.outModel);
}

void DrawText(FrameId id, const FrameTextMsgRecord& rec) {
    if (rec.extra)
        return;
    // Disabled is tested first, so a disabled button stays grey under the mouse.
    const ColorArgb color = !FrameIsInputEnabled(id) ? 0xFF808080 : FrameHasMouseFocus(id) ? 0xFFFFFFFF : 0xFFDCDCDC;
    FrameContentAddText(id, rec.text, rec.length, {rec.rect[0], rec.rect[1], rec.rect[2], rec.rect[3]},
                        uint32_t(rec.layoutFlags), FRAME_TEXT_STYLE_DEFAULT, uint32_t(rec.styleFlags), color,
                        reinterpret_cast<FrameTextParams*>(rec.data),
                        reinterpret_cast<std::vector<HGrModel>*>(rec.outModels), TEXT_LAYER);
}

void SetImageList(BtnObj* obj, HFrameImageList list) {
    // The new list is duplicated before the old one is closed, so passing the list already held
    // does not lose it. A null list just closes the old one.
    HFrameImageList held = list ? reinterpret_cast<HFrameImageList>(HandleDuplicate(HandleRecOf(list))) : nullptr;
    if (obj->imageList)
        HandleClose(HandleRecOf(obj->imageList));
    obj->imageList = held;
}

}  // namespace

uint32_t CtlBtnMnemonicKey(const char16_t text[]) {
    if (!text)
        return 0;
    for (const char16_t* p = text; *p; ++p) {
        if (*p != u'_')
            continue;
        // The first underscore alone decides: "Save _As" gives A, while one followed by a space
        // gives 0 even if another comes later. At the end of the text p[1] is the terminator,
        // which fits neither range and also gives 0.
        char16_t c = p[1];
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        return ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) ? uint32_t(c) : 0;
    }
    return 0;
}

int32_t CtlBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId  id    = hdr->frameId;
    const uint32_t style = hdr->style;
    int32_t result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            BtnObj* obj = CtlInstanceCreate<BtnObj>(hdr);
            FrameSetGamepadFlags(id, FRAME_GAMEPAD_ACTION | FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_NAVIGABLE |
                                         FRAME_GAMEPAD_SNAP, 0);
            FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
            RegisterStyleKeys(id, style);
            // The text is optional at creation. Its mnemonic is registered when the decoded text
            // message arrives, not here.
            if (auto* coded = reinterpret_cast<const char16_t*>(CtlCreateParam(wparam)))
                obj->text.SetCoded(id, coded, 0);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY: {
            BtnObj* obj = CtlInstanceGet<BtnObj>(hdr);
            // Closes the held image list; this has to come before the instance is destroyed.
            SetImageList(obj, nullptr);
            CtlInstanceDestroy<BtnObj>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
        }
    }
    BtnObj* obj = CtlInstanceGet<BtnObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_FILL: {
            const auto& add = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
            // Kind 0 is answered completely here, since CtlDefProc would draw nothing for it;
            // other kinds go on to the base.
            if (add.kind)
                break;
            Fill(id, obj, add);
            return 0;
        }
        case FRAME_MSG_GAMEPAD_ANCHOR:
            // The gamepad cursor lands on the check box, once it was drawn.
            if (obj->boxHalfSize.x >= 0) {
                auto*     answer = reinterpret_cast<FrameGamepadAnchor*>(lparam);
                FrameRect r      = FrameGetContentRect(id);
                answer->x        = obj->boxHalfSize.x;
                answer->y        = (r.top - r.bottom) / 2;
            }
            break;
        case FRAME_MSG_CONTENT_REBUILD:
            Build(id, style, obj, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            // The layout and text hooks run during the build and may have destroyed the frame, so
            // it is not passed on then.
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_KEY_FOCUS:
        case FRAME_MSG_MOUSE_FOCUS:
        case FRAME_MSG_SHOW:
            Redraw(id);
            break;
        case FRAME_MSG_GET_INSETS:
            if (lparam)
                *reinterpret_cast<FrameRect*>(lparam) = {4, 4, 4, 4};
            return 0;
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const uint32_t*>(wparam);
            if (!key[1] && IsOwnKey(style, obj, key[0])) {
                Click(id, style, obj);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            // With CLICK_PRESS the click comes at once, and the release below skips its own, so
            // one press gives one click.
            if (m.button == 0 && FrameIsInputEnabled(id) && !(obj->state & STATE_PUSHED)) {
                SetPushed(id, obj, true);
                if (style & CTL_BTN_STYLE_CLICK_PRESS) {
                    Click(id, style, obj);
                    if (!FrameIsValid(id))
                        return 0;
                }
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            // While button 0 is held, the pushed look follows m.value, and a button that gets
            // disabled meanwhile lets go.
            if (m.buttonState & 1)
                SetPushed(id, obj, m.value && FrameIsInputEnabled(id));
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            // A release counts only if the button is still pushed. The state is cleared before
            // Click, so a parent asking in its notification sees the button released.
            if (m.button == 0 && (obj->state & STATE_PUSHED)) {
                SetPushed(id, obj, false);
                if (m.value && !(style & CTL_BTN_STYLE_CLICK_PRESS)) {
                    Click(id, style, obj);
                    if (!FrameIsValid(id))
                        return 0;
                }
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = Measure(id, style, obj, m);
            break;
        }
        case FRAME_MSG_TEXT_STYLE:
            // A new text style can change the measured size and move the image as well, so both
            // layers are rebuilt.
            FrameContentClearLayers(id, (1u << IMAGE_LAYER) | (1u << TEXT_LAYER));
            FrameUpdateLayout(id);
            break;
        case FRAME_MSG_DECODED_TEXT:
            if (obj->text.OnDecoded(reinterpret_cast<const FrameMsgDecodedText*>(wparam)->text)) {
                FrameContentClearLayers(id, 1u << TEXT_LAYER);
                FrameUpdateLayout(id);
                // Whoever started the decoding has already unregistered the old mnemonic, so the
                // key of the new text can be stored.
                RegisterMnemonic(id, obj);
            }
            break;
        case FRAME_MSG_TIMER:
            if (reinterpret_cast<const FrameMsgTimer*>(wparam)->code == FLASH_TIMER && obj->flashInterval > 0) {
                obj->state ^= STATE_HIDDEN;
                // The timer is set again on each tick with the current interval, which is how a
                // changed interval takes effect.
                FrameSetTimer(id, FLASH_TIMER, obj->flashInterval);
                FrameContentClearLayers(id, 1u << TEXT_LAYER);
            }
            break;
        case FRAME_MSG_SCREEN_METRICS:
            if (obj->text.IsCoded()) {
                // The newly decoded text may carry another mnemonic, so the old key goes first;
                // the decoded text message registers the new one. Plain text needs none of this.
                UnregisterMnemonic(id, obj);
                obj->text.Redecode(id, reinterpret_cast<const FrameMsgScreenMetrics*>(wparam)->flag);
                if (!FrameIsValid(id))
                    return 0;
                FrameContentClearLayers(id, 1u << TEXT_LAYER);
            }
            break;
        case 85:
            // A click sent by code is ignored while the button is pushed.
            if (!(obj->state & STATE_PUSHED))
                Click(id, style, obj);
            return 0;
        case 86: {
            const uint32_t checked = wparam ? uint32_t(STATE_CHECKED) : 0u;
            // Setting the state it already has does nothing, and a real change redraws without
            // notifying the parent, unlike a click.
            if ((obj->state & STATE_CHECKED) != checked) {
                obj->state ^= STATE_CHECKED;
                Redraw(id);
                FrameInvalidateLayout(id);
            }
            return 0;
        }
        case 87:
            ASSERTMSG(lparam, "checked");
            *reinterpret_cast<int32_t*>(lparam) = (obj->state & STATE_CHECKED) ? 1 : 0;
            return 0;
        case 88:
            ASSERTMSG(lparam, "pushed");
            *reinterpret_cast<int32_t*>(lparam) = (obj->state & STATE_PUSHED) ? 1 : 0;
            return 0;
        case 89:
            obj->imageIndex = uint32_t(wparam);
            // The layout is left alone, because a list reports one size for its images; message 90
            // does update it, as another list may differ in size.
            FrameContentClearLayers(id, 1u << IMAGE_LAYER);
            return 0;
        case 90:
            SetImageList(obj, reinterpret_cast<HFrameImageList>(wparam));
            FrameContentClearLayers(id, 1u << IMAGE_LAYER);
            FrameUpdateLayout(id);
            return 0;
        case 91:
            ASSERTMSG(wparam, "codedText");
            UnregisterMnemonic(id, obj);
            obj->text.SetCoded(id, reinterpret_cast<const char16_t*>(wparam), 0);
            return 0;
        case 92: {
            const auto* seconds = reinterpret_cast<const float*>(wparam);
            // A null pointer, or a time of 0 or less, stops the flashing.
            if (seconds && *seconds > 0) {
                // Flashing starts with the text hidden. If it already runs, just the interval is
                // replaced, and the timer under way finishes with its old time.
                if (obj->flashInterval <= 0) {
                    obj->state |= STATE_HIDDEN;
                    FrameSetTimer(id, FLASH_TIMER, *seconds);
                }
                obj->flashInterval = *seconds;
            } else if (obj->flashInterval > 0) {
                FrameKillTimer(id, FLASH_TIMER);
                // Stopping must show the text again, since it may have been in its hidden phase.
                obj->state &= ~STATE_HIDDEN;
                obj->flashInterval = 0;
            }
            FrameContentClearLayers(id, 1u << TEXT_LAYER);
            return 0;
        }
        case 93:
            ASSERTMSG(wparam, "text");
            // The old key is dropped before the text changes. Plain text needs no decoding, so its
            // mnemonic is registered right away below.
            UnregisterMnemonic(id, obj);
            obj->text.SetPlain(reinterpret_cast<const char16_t*>(wparam));
            FrameContentClearLayers(id, 1u << TEXT_LAYER);
            FrameUpdateLayout(id);
            RegisterMnemonic(id, obj);
            return 0;
        case MSG_DRAW_TEXT:
            DrawText(id, *reinterpret_cast<const FrameTextMsgRecord*>(wparam));
            return 0;
        // Leaves the caller's record as it is; a subclass writes its own values there.
        case MSG_LAYOUT:
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Senders ------------------------------------------------------------------------

void CtlBtnClick(FrameId frameId) {
    FrameSendMsg(frameId, 85, 0, 0);
}
void CtlBtnSetText(FrameId frameId, const char16_t codedText[]) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, 91, reinterpret_cast<uintptr_t>(codedText), 0);
}
void CtlBtnSetUnencodedText(FrameId frameId, const char16_t text[]) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(text, "text");
    FrameSendMsg(frameId, 93, reinterpret_cast<uintptr_t>(text), 0);
}
void CtlBtnSetImage(FrameId frameId, HFrameImageList imageList, uint32_t index) {
    // The list goes first and its index second, so the button ends with the new index and a layout
    // made for the new list.
    FrameSendMsg(frameId, 90, reinterpret_cast<uintptr_t>(imageList), 0);
    FrameSendMsg(frameId, 89, index, 0);
}
void CtlBtnFlash(FrameId frameId, const float* seconds) {
    FrameSendMsg(frameId, 92, reinterpret_cast<uintptr_t>(seconds), 0);
}
